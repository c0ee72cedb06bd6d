// The calls that differ between operating systems. Everything here has one
// implementation per system (platform_posix.cpp on Linux and the BSDs,
// platform_win.cpp on Windows); the rest of the program uses only these
// declarations. Paths and texts are UTF-8 everywhere in the program.
#ifndef DIDEROZ_CORE_PLATFORM_H_
#define DIDEROZ_CORE_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dideroz {

// The path separator of this system.
extern const char kPathSeparator;

// The user's temporary folder: TMPDIR when set and not empty, else the
// system default; on Windows the system's answer (TMP, TEMP, the profile's
// folder). No trailing separator, except for a drive's root.
std::string TempDirectory();

// Creates a new, empty file with a unique name in `folder`, the name starting
// with `prefix`, exclusively (a link planted at the name is never followed).
// Returns its full path. Throws FileError.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix);

// Writes `bytes` to `path`, which must not exist yet: the file is created
// exclusively and never through a symbolic link. Throws FileError.
void WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

// ---- Folders and textures held open ----

// 0 for success, else the system's own code (errno on POSIX, the code of
// GetLastError on Windows).
using SystemError = int;


// A folder by its path and, where the caller holds it open, by its handle.
// The calls that take one work relative to the handle where there is one
// (POSIX descriptors), so a folder renamed or swapped for a link meanwhile
// never carries a file elsewhere, and a path beyond the system's limit
// works; on Windows they go by the path.
struct FolderRef {
  FolderRef(std::string folderPath) : path(std::move(folderPath)) {}  // NOLINT: a path is a folder
  FolderRef(std::string folderPath, std::intptr_t folderHandle)
      : path(std::move(folderPath)), handle(folderHandle) {}
  std::string path;
  std::intptr_t handle = -1;
};

// A folder held open; closed when the object goes.
class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  bool IsOpen() const { return open_; }
  const std::string& path() const { return path_; }
  FolderRef ref() const { return FolderRef(path_, handle_); }

  friend struct FolderHandleAccess;

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
  bool open_ = false;
};

// Opens the folder `path` names (links followed, as any use of the path
// would), however long the path. On Windows the handle goes unused by the
// calls, which take paths, but holds the folder: nobody renames or removes
// it (or a folder above it) while it is held. Throws FileError.
void OpenFolder(const std::string& path, FolderHandle& folder);
// Opens the folder `name` in `parent`, never through a link ("a link, which
// is not followed here"); with `make`, creates it first when it is missing
// (a folder made at the same moment by someone else is as good). Throws
// FileError naming the subfolder.
void OpenSubfolder(const FolderHandle& parent, const std::string& name, bool make,
                   FolderHandle& subfolder);

// An entry of a listed folder.
struct FolderEntry {
  enum class Kind {
    Folder,  // a folder itself, not a link to one
    File,    // a regular file, a link to one, or a link whose target cannot
             // be examined (so that whoever opens it can say why it fails)
    Other,   // devices, pipes, sockets, and links to anything else
  };
  std::string name;
  Kind kind = Kind::Other;
  bool link = false;  // a symbolic link (to a file, for Kind::File)
};
// The entries of a folder in the order the system gives them, without "."
// and "..". Throws FileError naming the folder.
std::vector<FolderEntry> ListFolder(const FolderHandle& folder);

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

// ---- The primitives under AtomicReplacement (core/replacement.h) ----
// The sequence that replaces a user's texture (which road, where the new
// content is staged, the backup, the messages) is the same on every system
// and lives in core/replacement.cpp; these are the small system calls it
// stands on. None of them throws: each gives back the system's error code.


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

  // Each system's implementation file defines this to reach the members.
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

// ---- Interrupts ----
// Installs, once per process, the handling of Ctrl+C, SIGTERM and SIGHUP
// (on Windows the console's Ctrl+C, Ctrl+Break and closing). Call it first
// in main, before any other thread exists: on POSIX every thread then
// blocks those signals and one thread of the handling's own waits for
// them. An interrupt sets the stop (InterruptRequested), lets each
// uninterrupted section that has begun end (for some seconds at most),
// lets no new one begin, removes the scratch files of the replacements in
// progress, and ends the process as the interrupt would have ended it
// (status 128 + signal; on Windows STATUS_CONTROL_C_EXIT). An interrupt
// that the process ignores at start stays ignored. Programs the process
// starts get the signal mask it started with.
void InstallInterruptCleanup();

// A last line (or lines) that an interrupt writes to standard error before
// the process ends, e.g. how far a batch run got; empty for none. At most
// 512 bytes are kept. Set from one thread at a time.
void SetInterruptNote(std::string_view note);
// True once an interrupt is ending the process: a pass starts no new file.
bool InterruptRequested();

// While one lives, an interrupt of the process is held back and acted on when
// the last section ends, so that no signal leaves a file half-rewritten. A
// section that would begin after an interrupt has come never does: its
// thread waits there for the end of the process. Sections nest.
class UninterruptedSection {
 public:
  UninterruptedSection();
  ~UninterruptedSection();
  UninterruptedSection(const UninterruptedSection&) = delete;
  UninterruptedSection& operator=(const UninterruptedSection&) = delete;

 private:
  unsigned char saved_[128];  // the thread's signal mask before it (POSIX)
};

// A write to a pipe whose reader has gone fails with the system's error
// instead of ending the process (SIGPIPE on POSIX), so that a run can stop
// as it does on an interrupt, finishing what it has begun. For the batch
// mode, which starts no other program.
void ReportClosedOutputAsError();
// True for the error (errno) of a write to a pipe whose reader has gone.
bool IsClosedOutput(int error);


// Removes a file; a missing file is not an error. Never throws.
void RemoveFileQuietly(const std::string& path) noexcept;
// The same for the file `name` in `folder`.
void RemoveFileQuietly(const FolderRef& folder, const std::string& name) noexcept;

// True when `path` names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// The read-only mark of a file: on POSIX, its owner's write bit is clear; on
// Windows, its read-only attribute is set.
// Both throw FileError when the file cannot be examined or changed.
bool IsMarkedReadOnly(const std::string& path);
// Sets the owner's write bit (clears the read-only attribute), leaving every
// other bit as it was.
void ClearReadOnlyMark(const std::string& path);

// A file's access and modification times, to the nanosecond where the file
// system keeps them (on Windows in its units of 100 ns), for a rebuild that
// keeps them.
struct FileTimes {
  std::int64_t accessSeconds = 0;
  std::int64_t accessNanoseconds = 0;
  std::int64_t modifySeconds = 0;
  std::int64_t modifyNanoseconds = 0;
};
// Both throw FileError. ReadFileTimes follows a symbolic link; WriteFileTimes
// follows one only when `followLink` (a copy the program made is never
// reached through a link planted at its name).
FileTimes ReadFileTimes(const std::string& path);
void WriteFileTimes(const std::string& path, const FileTimes& times, bool followLink);

// The process environment's entries in their order, each split at its first
// "=" into name and value. (On Windows a name may itself start with "=", as
// the hidden entries of the current folder per drive do: =C:=C:\Work.)
std::vector<std::pair<std::string, std::string>> EnvironmentEntries();

// The value of an environment variable, if set.
std::optional<std::string> EnvironmentValue(const std::string& name);

// The processors this process may run on: those of its affinity mask (a
// program started under taskset, or in a container limited to some cores,
// gets only those), at least 1.
int UsableProcessorCount();

// The memory the system says is available to new work without swapping
// (Linux's MemAvailable, Windows' available physical memory), in bytes;
// 0 when it cannot tell.
std::uint64_t AvailableMemoryBytes();

// True when standard input is a terminal that a person can answer on.
bool StandardInputIsTerminal();
// True when standard error is a terminal: the process was started from one.
bool StandardErrorIsTerminal();

// The full path of this program's own executable, as the system knows it
// (never from the command line or the environment); nothing when the system
// cannot tell.
std::optional<std::string> OwnExecutablePath();

// Replaces this process with `program` (a full path, run directly: no shell
// and no search of PATH), handing it `arguments` after its own name. Returns
// only when the program could not be started, with the system's reason.
std::string ReplaceProcessWith(const std::string& program,
                               const std::vector<std::string>& arguments);

// The folder part of a path ("." when it has none).
std::string ParentFolder(const std::string& path);

#ifdef _WIN32
// Windows speaks UTF-16; these convert at its door.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// A path for a Windows call: UTF-16, and in the long form ("\\?\") when it
// would be too long for the system's old limit.
std::wstring WidePath(const std::string& path);
// The system's text for an error code, in the user's language.
std::string SystemErrorText(unsigned long error);
// The command line as the system hands it to the process, the program's own
// name included.
std::string RawCommandLine();
#endif

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_H_
