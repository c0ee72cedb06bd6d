// A user's texture, held open for the whole of its read, rebuild and
// replacement. Part of core/platform.h.
#ifndef DIDEROZ_CORE_PLATFORM_TEXTURES_H_
#define DIDEROZ_CORE_PLATFORM_TEXTURES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/platform_folders.h"

namespace dideroz {

// How a texture is held while it is worked on.
enum class TextureUse {
  Read,     // to be read only: not locked
  Rebuild,  // locked, exclusive among the processes of this program
};

// A user's texture, opened once for the whole of its read, rebuild and
// replacement: the folder it is in is held open, and the file itself, so
// that what is replaced in the end is the file that was read.
class TextureHandle {
 public:
  TextureHandle() = default;
  ~TextureHandle();
  TextureHandle(TextureHandle&& other) noexcept;
  TextureHandle& operator=(TextureHandle&& other) noexcept;
  TextureHandle(const TextureHandle&) = delete;
  TextureHandle& operator=(const TextureHandle&) = delete;

  bool IsOpen() const { return file_ != -1; }
  // The folder and the name in it, symbolic links resolved.
  const FolderHandle& folder() const { return folder_; }
  const std::string& name() const { return name_; }
  // The file's length when it was opened.
  std::uint64_t length() const { return length_; }

  friend struct TextureHandleAccess;

 private:
  std::intptr_t file_ = -1;
  FolderHandle folder_;
  std::string name_;
  bool writable_ = false;  // opened for writing too (POSIX)
  std::uint64_t length_ = 0;
  // Device, file number, size and change time when it was opened.
  std::uint64_t stamp_[5] = {0, 0, 0, 0, 0};
};

// The reason given for a texture that another process of this program
// holds for its rebuild, once waiting for it has taken too long.
inline constexpr const char* kHeldByAnotherReason = "being rebuilt by another process";

// Opens the texture `path` names: a symbolic link is resolved once; a
// special file is never waited on, and anything but a regular file is
// refused ("not a regular file"); for a rebuild the file is locked as long
// as the handle lives (an open file description lock on POSIX, a lock beyond
// the file's end on Windows: both bind this program's processes only). A lock held by another process is waited for a few seconds, then
// refused with kHeldByAnotherReason; a file replaced while it was waited for
// is opened again. Without `followLink` a symbolic link at the name is
// refused: a file that a folder listing showed as no link was swapped for
// one since. Throws FileError naming `path`.
void OpenTexture(const std::string& path, TextureUse use, TextureHandle& texture,
                 bool followLink = true);
// The reason OpenTexture gives for such a link.
inline constexpr const char* kSwappedForLinkReason = "it was replaced by a link since its folder was listed";
// Reads up to `bytes.size()` bytes at `offset`; `got` is less at the end.
SystemError ReadTextureAt(const TextureHandle& texture, std::uint64_t offset,
                              std::span<std::uint8_t> bytes, std::size_t& got);
// Throws FileError naming `path` unless the texture's name still refers to
// the file that was opened, with the size and change time it had then: a
// file replaced, swapped for a link or written by someone else meanwhile is
// never written over.
void CheckTextureUnchanged(const TextureHandle& texture, const std::string& path);
// The read-only mark of an open texture, and its removal (which the check
// above then takes for the texture's own).
bool IsMarkedReadOnly(const TextureHandle& texture, const std::string& path);
void ClearReadOnlyMark(TextureHandle& texture, const std::string& path);
// How long OpenTexture waits for another process's lock (tests shorten it).
void SetTextureLockWait(int milliseconds);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_TEXTURES_H_
