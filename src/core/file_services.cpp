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

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  InputFile file(path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.length()));
  file.ReadExactly(bytes);
  return bytes;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  FilePtr file = Open(path);
  length_ = LengthOfOpenFile(file.get(), path);
  file_ = file.release();
}

InputFile::~InputFile() { std::fclose(file_); }

std::size_t InputFile::Read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  const std::size_t count = std::fread(out.data(), 1, out.size(), file_);
  if (count < out.size() && std::ferror(file_)) throw FileError(path_, std::strerror(errno));
  return count;
}

void InputFile::ReadExactly(std::span<std::uint8_t> out) {
  if (Read(out) != out.size()) throw FileError(path_, "the file ended early");
}

std::string MakeTempFileName(const std::string& prefix) {
  return CreateUniqueFile(TempDirectory(), prefix);
}

TempFileGuard::~TempFileGuard() { RemoveFileQuietly(path_); }

}  // namespace dideroz
