#include "core/file_services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/replacement.h"
#include "core/utf8_path.h"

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

void CreateFileBelow(const std::string& root, const std::string& relative,
                     std::span<const std::uint8_t> bytes) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(PathFromUtf8(root), error);
  if (error) throw FileError(root, error.message());
  std::string folder = root;
  std::size_t start = 0;
  for (std::size_t slash = relative.find('/'); slash != std::string::npos;
       start = slash + 1, slash = relative.find('/', start)) {
    const std::string part = relative.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") throw FileError(relative, "not a relative path");
    folder += '/' + part;
    // A folder another worker makes at the same moment is as good as ours.
    fs::create_directory(PathFromUtf8(folder), error);
    const fs::file_status status = fs::symlink_status(PathFromUtf8(folder), error);
    if (error) throw FileError(folder, error.message());
    if (fs::is_symlink(status)) throw FileError(folder, "a link, which is not followed here");
    if (!fs::is_directory(status)) throw FileError(folder, "not a folder");
  }
  const std::string name = relative.substr(start);
  if (name.empty() || name == "." || name == "..") throw FileError(relative, "not a relative path");
  CreateFileAtomically(folder + '/' + name, bytes);
}

std::string MakeTempFileName(const std::string& prefix) {
  return CreateUniqueFile(TempDirectory(), prefix);
}

TempFileGuard::~TempFileGuard() { RemoveFileQuietly(path_); }

}  // namespace dideroz
