// Replacing a user's file with new content so that nothing the user had is
// lost: neither the file's bytes (a crash, a kill, an interrupt or a full
// disk leaves the old file, the complete new one, or the old bytes in a
// named backup), nor its owner, group, permission bits and other names.
#ifndef DIDEROZ_CORE_REPLACEMENT_H_
#define DIDEROZ_CORE_REPLACEMENT_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/platform.h"

namespace dideroz {

// Replaces the file at `path`. The new content is written while it is
// produced into a scratch file, flushed to disk and only then put in place.
// A symbolic link is resolved: its target is replaced and the link stays.
// The file keeps its owner, group, permission bits (on Windows its
// attributes, security and alternate streams) and other hard-linked names.
// A file whose owner may not write it (its read-only mark) is refused. Every
// failure throws FileError naming `path` as the caller gave it; a
// replacement dropped before Commit leaves the file untouched and no
// scratch file behind.
class AtomicReplacement {
 public:
  explicit AtomicReplacement(const std::string& path);
  // The replacement of a texture opened (and read) before: what is replaced
  // is that file, and only while its name still refers to it, unchanged
  // (CheckTextureUnchanged). A null `texture` opens it here.
  AtomicReplacement(const std::string& path, TextureHandle* texture);
  ~AtomicReplacement();
  AtomicReplacement(const AtomicReplacement&) = delete;
  AtomicReplacement& operator=(const AtomicReplacement&) = delete;

  // Appends to the new content; the system may start writing it to disk
  // at once, so the final flush has little left to do.
  void Write(std::span<const std::uint8_t> bytes);
  // Flushes the new content and puts it in place of the file.
  void Commit();

  // True when the file is to be rewritten in place rather than replaced by
  // a new file (see the constructor for when).
  bool RewritesInPlace() const { return inPlace_; }

 private:
  [[noreturn]] void Fail(SystemError error) const;
  void RewriteInPlace();

  std::string path_;  // as the caller named it: every message names this
  TextureHandle owned_;
  TextureHandle* texture_ = nullptr;
  FileToReplace target_;
  ScratchFile staging_;
  bool inPlace_ = false;
  bool stagedBeside_ = false;  // the staging file is in the file's own folder
  std::uint64_t written_ = 0;
  std::uint64_t writeBackFrom_ = 0;
};

// The whole replacement in one call.
void ReplaceFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// Creates the file `path`, which must not exist yet, with `bytes`: they go
// to a scratch file in the same folder, are flushed to disk and only then
// given the name, which is never taken over from an existing file or link.
// A crash, a kill or an interrupt leaves no file or the complete one. Throws
// FileError naming `path`, with the reason "File exists" when the name is
// taken.
void CreateFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);
// The same for the name `name` in an open folder.
void CreateFileAtomically(const FolderRef& folder, const std::string& name,
                          std::span<const std::uint8_t> bytes);

// Puts `bytes` at `path`, over any file or link there (a link is replaced,
// never followed), for a file the program makes again and again for itself:
// they go to a scratch file in the same folder that takes the name in one
// step, so an interrupt or a kill leaves the old file or the new one and no
// scratch file. Not flushed to disk first: a crash may lose such a file.
// Throws FileError naming `path`.
void PutFileInPlace(const std::string& path, std::span<const std::uint8_t> bytes);

// Puts `bytes` at `path` as CreateFileAtomically does (staged beside it and
// flushed to disk first), over any file or link there: a link is replaced,
// never followed. For a copy the program writes over an older copy of its
// own. Throws FileError naming `path`.
void OverwriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// The start of the name of the backup of the file named `fileName` (no
// folder): the backup is that, then six random characters. A name so long
// that the backup's would pass the systems' limit of 255 is cut and given a
// hash of the whole name instead of its end.
std::string BackupNamePrefix(const std::string& fileName);

// For tests of the in-place road's failures, which a healthy disk never
// shows: called after the file has been rewritten (`attempt` 1 with the new
// content, 2 with the old bytes put back) and before it is flushed; a
// nonzero error makes that rewrite fail. Empty: no fault.
using RewriteFault = std::function<SystemError(int attempt)>;
void SetRewriteFaultForTesting(RewriteFault fault);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_REPLACEMENT_H_
