// The primitives under AtomicReplacement (core/replacement.h). The sequence
// that replaces a user's texture (which road, where the new content is
// staged, the backup, the messages) is the same on every system and lives in
// core/replacement.cpp; these are the small system calls it stands on. None
// of them throws: each gives back the system's error code. Part of
// core/platform.h.
#ifndef DIDEROZ_CORE_PLATFORM_REPLACE_H_
#define DIDEROZ_CORE_PLATFORM_REPLACE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/platform_folders.h"
#include "core/platform_textures.h"

namespace dideroz {

// The system's text for an error code.
std::string SystemReason(SystemError error);
// True for a refusal by permissions or by a read-only medium, as opposed to
// a fault: the caller may take another road.
bool IsRefusal(SystemError error);

// What replacing a file must know about it, and what the new file keeps.
struct FileToReplace {
  std::string file;            // the file itself, symbolic links resolved
  bool regular = false;
  std::uint64_t links = 1;     // how many names (hard links) it has
  // Why this process may not write it, or 0: its read-only mark, a
  // read-only medium, and on Windows a program that holds it open and lets
  // nobody else write it or take its name.
  SystemError writeRefusal = 0;
  // Device and file number (on Windows the volume's serial number and the
  // file's index).
  std::uint64_t identity[2] = {0, 0};
  std::uint32_t mode = 0;      // permission bits (on Windows the attributes)
  // User and group (POSIX); Windows keeps a file's owner in its security,
  // which is read from the file itself when it is needed.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // The open texture these facts are of.
  const TextureHandle* texture = nullptr;
};
SystemError InspectTexture(const TextureHandle& texture, FileToReplace& facts);

// An open file of the replace road: new content being staged, a backup, or
// the texture opened to be rewritten. Closing it (or dropping it) removes the
// name of a scratch file that was not kept; a texture opened by
// OpenToRewrite is never removed.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool IsOpen() const { return handle_ != -1; }
  // The file's full name; empty while it has none.
  const std::string& name() const { return name_; }
  // True when its name outlives it: kept, or left by a failed replacement
  // with the new content in it (see ReplaceWithScratch).
  bool KeepsItsName() const { return !name_.empty() && !removeName_; }

  // The platform files of both systems reach the members through it
  // (core/platform_internal.h).
  friend struct ScratchFileAccess;

 private:
  std::intptr_t handle_ = -1;
  std::string name_;
  int interruptSlot_ = -1;  // its place among the files an interrupt removes
  bool removeName_ = false;
};

// A new scratch file in `folder`, readable and writable by this process
// alone (on Windows: shared with no other program while it is open, its
// access list the folder's), of which a kill leaves nothing where the
// system allows: unnamed where the file system has such files (Linux), or
// named and marked to be removed by the system when its handle closes
// (Windows). Else named `prefix` plus six random characters (for
// kScratchPrefix with the process and boot id between, see below), created
// exclusively and never through a link. Either way an interrupt of the
// process removes it.
SystemError CreateScratchFile(const FolderRef& folder, const std::string& prefix,
                              ScratchFile& file);
// Opens the inspected file itself to be read and rewritten in place; fails
// when another file has taken its name since it was inspected.
SystemError OpenToRewrite(const FileToReplace& facts, ScratchFile& file);
// Makes a scratch file able to take the place of the file of `facts`: gives
// it that file's owner, group and permission bits (on Windows its owner and
// group where they differ from the new file's; its attributes, access list
// and other streams come across when it is put in place). A refusal when
// this process may not give that owner or group, or, on Windows, may not
// take the file's name from it (the right to delete it).
SystemError KeepOwnerAndMode(ScratchFile& file, const FileToReplace& facts);
SystemError WriteAt(ScratchFile& file, std::uint64_t offset,
                    std::span<const std::uint8_t> bytes);
// Reads up to `bytes.size()` bytes at `offset`; `got` is less at the end.
SystemError ReadAt(ScratchFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes,
                   std::size_t& got);
SystemError SetLength(ScratchFile& file, std::uint64_t length);
// Starts writing a written range to disk, so a later SyncData has little
// left to do. Only a hint; may do nothing.
void StartWriteBack(ScratchFile& file, std::uint64_t offset, std::uint64_t length);
// Flushes the file's content to disk.
SystemError SyncData(ScratchFile& file);
// Puts the scratch file in place of `target` in one atomic step: an unnamed
// file is given a name beside it and renamed over it at once, without an
// interruption in between. On success the scratch file owns no name. On
// failure `target` is as it was, except where the system lost the target's
// name in the attempt (Windows' ReplaceFileW may): the scratch file then
// holds the new content and keeps its name (KeepsItsName).
SystemError ReplaceWithScratch(ScratchFile& file, const std::string& target);
// The same for the file `name` in `folder`.
SystemError ReplaceWithScratch(ScratchFile& file, const FolderRef& folder, const std::string& name);
// Makes a scratch file's name outlive the process: an unnamed one is given
// a unique name in `folder` starting with `prefix`, exclusively; a named one
// keeps its name (on Windows it loses the mark that removes it with its
// handle). An interrupt still removes it until it is kept.
SystemError NameScratch(ScratchFile& file, const FolderRef& folder, const std::string& prefix);
// Keeps the scratch file's name when it is closed or the process is
// interrupted. False when an interrupt is already removing it.
bool KeepScratch(ScratchFile& file);
// Gives a scratch file made in the folder of `path` the name `path` for
// good, in one step and only while nothing holds that name (a link planted
// there included): the system's "exists" error otherwise, and the scratch
// file goes as it would have. The file gets the permission bits of any new
// file there (on POSIX 0666 less the umask), not a scratch file's private
// ones. On success the scratch file owns no name of its own.
SystemError GiveScratchName(ScratchFile& file, const std::string& path);
// The same for the name `name` in `folder`.
SystemError GiveScratchName(ScratchFile& file, const FolderRef& folder, const std::string& name);
// True for the error GiveScratchName gives when the name is taken.
bool IsNameTaken(SystemError error);
// Flushes a folder's entries, so that a name just given survives a crash.
// On Windows where the system can flush a folder; never a failure there.
SystemError SyncFolder(const FolderRef& folder);
// The start of the names of scratch files in users' folders. Where the
// system tells, such a name carries the process id and the boot id of the
// process that made it (".zlp-<boot id>-<pid>-XXXXXX"): a kill at the one
// instant such a file has a name may leave it, and the next process that
// replaces a file in that folder removes it.
inline constexpr const char* kScratchPrefix = ".zlp";
// Removes, once per process and folder, the scratch names in `folder` whose
// process is no longer running (of an earlier boot, or of no living process
// now). Names of any other form are never touched. Does nothing where the
// system cannot tell.
void RemoveDeadScratchNames(const FolderRef& folder);
// Tests turn unnamed files off to follow the road of file systems without
// them.
void PreferUnnamedFiles(bool prefer);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_REPLACE_H_
