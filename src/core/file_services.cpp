#include "core/file_services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/file_error.h"
#include "core/platform.h"

namespace dideroz {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr Open(const std::string& path) { return FilePtr(OpenForReading(path)); }

std::vector<std::uint8_t> ReadBlock(std::FILE* file, std::size_t count, const std::string& path) {
  std::vector<std::uint8_t> bytes(count);
  if (count != 0 && std::fread(bytes.data(), 1, count, file) != count) {
    throw FileError(path, std::ferror(file) ? std::strerror(errno) : "the file ended early");
  }
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  FilePtr file = Open(path);
  const std::uint64_t length = LengthOfOpenFile(file.get(), path);
  return ReadBlock(file.get(), static_cast<std::size_t>(length), path);
}

std::vector<std::uint8_t> ReadFileHead(const std::string& path, std::size_t maxBytes,
                                       std::uint64_t& fileLength) {
  FilePtr file = Open(path);
  fileLength = LengthOfOpenFile(file.get(), path);
  const std::size_t count =
      fileLength < maxBytes ? static_cast<std::size_t>(fileLength) : maxBytes;
  return ReadBlock(file.get(), count, path);
}

std::string MakeTempFileName(const std::string& prefix) {
  return CreateUniqueFile(TempDirectory(), prefix);
}

TempFileGuard::~TempFileGuard() { RemoveFileQuietly(path_); }

}  // namespace dideroz
