// Reading files and the program's temporary files. Failures throw
// FileError with the path and the system's reason.
#ifndef DIDEROZ_CORE_FILE_SERVICES_H_
#define DIDEROZ_CORE_FILE_SERVICES_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/platform.h"

namespace dideroz {

// Reads the whole file into memory in one block.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// A file opened for reading, read front to back in blocks; closed when the
// object goes. Opened as OpenTexture opens it: a special file is never
// waited on, and only a regular file is read.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  // Reads an open texture from its start; `path` names it in messages.
  InputFile(const TextureHandle& texture, std::string path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The file's length when it was opened.
  std::uint64_t length() const { return texture_->length(); }
  const std::string& path() const { return path_; }
  // Reads the next bytes into `out`; fewer than asked only at the file's end.
  std::size_t Read(std::span<std::uint8_t> out);
  // Reads exactly out.size() bytes, or throws FileError when the file ends
  // before.
  void ReadExactly(std::span<std::uint8_t> out);

 private:
  std::string path_;
  TextureHandle own_;
  const TextureHandle* texture_ = nullptr;
  std::uint64_t offset_ = 0;
};

// The first bytes of an open texture, at most `limit` of them, read from
// its start. Throws FileError naming `path`.
std::vector<std::uint8_t> ReadTextureStart(const TextureHandle& texture, const std::string& path,
                                           std::uint64_t limit);

// Creates the file `relative` below the folder `root` with `bytes`, as
// CreateFileAtomically does: `root` is made when missing, and so are the
// folders between it and the file, none of which may be a link, so a link
// planted below `root` never carries the file elsewhere: each is made and
// opened relative to the one above it, held open, so a folder swapped for a
// link meanwhile is not followed either. `relative` uses "/"
// between its parts, is not absolute and has no "." or ".." part. An
// existing file is never replaced. Throws FileError.
void CreateFileBelow(const std::string& root, const std::string& relative,
                     std::span<const std::uint8_t> bytes);

// A new, empty, uniquely named file in the user's temporary folder whose name
// starts with `prefix` (the program always passes "zlp"). The file reserves
// the name; whoever asked for it deletes it again.
std::string MakeTempFileName(const std::string& prefix);

// Deletes a temporary file when the scope ends, on every path.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_FILE_SERVICES_H_
