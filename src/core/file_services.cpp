/*
 * Reads and writes files through the platform layer, whose read errors come back as values and
 * leave here as FileError. InputFile keeps its own offset and passes it with each read, so a
 * borrowed texture is read from its start whatever was read before. Creating a file below a folder
 * walks down one open folder handle at a time and makes the file last.
 */
#include "core/file_services.h"

#include <algorithm>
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

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  InputFile file(path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.length()));
  file.ReadExactly(bytes);
  return bytes;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  OpenTexture(path, TextureUse::Read, own_);
  texture_ = &own_;
}

// Borrows the handle, so `texture` must outlive this object.
InputFile::InputFile(const TextureHandle& texture, std::string path)
    : path_(std::move(path)), texture_(&texture) {}

std::size_t InputFile::Read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  std::size_t got = 0;
  if (const SystemError error = ReadTextureAt(*texture_, offset_, out, got)) {
    throw FileError(path_, SystemReason(error));
  }
  // Reached only after a successful read; a failed one leaves the offset where it was.
  offset_ += got;
  return got;
}

void InputFile::ReadExactly(std::span<std::uint8_t> out) {
  if (Read(out) != out.size()) throw FileError(path_, "the file ended early");
}

std::vector<std::uint8_t> ReadTextureStart(const TextureHandle& texture, const std::string& path,
                                           std::uint64_t limit) {
  InputFile file(texture, path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(limit, texture.length())));
  // Cuts the buffer to what was read, in case the file ends before its recorded length.
  bytes.resize(file.Read(bytes));
  return bytes;
}

void CreateFileBelow(const std::string& root, const std::string& relative,
                     std::span<const std::uint8_t> bytes) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The output folder itself is the user's to name, links and all.
  fs::create_directories(PathFromUtf8(root), error);
  if (error) throw FileError(root, error.message());
  FolderHandle folder;
  OpenFolder(root, folder);
  std::size_t start = 0;
  // For "a/b/c.dds" this opens a, then b inside it, and leaves `start` at 4, where the file name
  // begins.
  for (std::size_t slash = relative.find('/'); slash != std::string::npos;
       start = slash + 1, slash = relative.find('/', start)) {
    const std::string part = relative.substr(start, slash - start);
    // An empty part comes from a leading or doubled slash; "a//b" throws here after folder a was
    // already opened or made.
    if (part.empty() || part == "." || part == "..") throw FileError(relative, "not a relative path");
    FolderHandle below;
    OpenSubfolder(folder, part, true, below);
    folder = std::move(below);
  }
  const std::string name = relative.substr(start);
  if (name.empty() || name == "." || name == "..") throw FileError(relative, "not a relative path");
  CreateFileAtomically(folder.ref(), name, bytes);
}

std::string MakeTempFileName(const std::string& prefix) {
  return CreateUniqueFile(TempDirectory(), prefix);
}

TempFileGuard::~TempFileGuard() { RemoveFileQuietly(path_); }

}  // namespace dideroz
