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

FilePtr OpenForReading(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FileError(path, std::strerror(errno));
  return file;
}

std::uint64_t LengthOf(std::FILE* file, const std::string& path) {
  if (std::fseek(file, 0, SEEK_END) != 0) throw FileError(path, std::strerror(errno));
  const long length = std::ftell(file);
  if (length < 0) throw FileError(path, std::strerror(errno));
  if (std::fseek(file, 0, SEEK_SET) != 0) throw FileError(path, std::strerror(errno));
  return static_cast<std::uint64_t>(length);
}

std::vector<std::uint8_t> ReadBlock(std::FILE* file, std::size_t count, const std::string& path) {
  std::vector<std::uint8_t> bytes(count);
  if (count != 0 && std::fread(bytes.data(), 1, count, file) != count) {
    throw FileError(path, std::ferror(file) ? std::strerror(errno) : "the file ended early");
  }
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  FilePtr file = OpenForReading(path);
  const std::uint64_t length = LengthOf(file.get(), path);
  return ReadBlock(file.get(), static_cast<std::size_t>(length), path);
}

std::vector<std::uint8_t> ReadFileHead(const std::string& path, std::size_t maxBytes,
                                       std::uint64_t& fileLength) {
  FilePtr file = OpenForReading(path);
  fileLength = LengthOf(file.get(), path);
  const std::size_t count =
      fileLength < maxBytes ? static_cast<std::size_t>(fileLength) : maxBytes;
  return ReadBlock(file.get(), count, path);
}

std::string MakeTempFileName(const std::string& prefix) {
  return CreateUniqueFile(TempDirectory(), prefix);
}

TempFileGuard::~TempFileGuard() { RemoveFileQuietly(path_); }

}  // namespace dideroz
