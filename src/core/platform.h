// The calls that differ between operating systems. Everything here has one
// implementation per system (platform_posix.cpp on Linux and the BSDs,
// platform_win.cpp on Windows); the rest of the program uses only these
// declarations. Paths and texts are UTF-8 everywhere in the program.
#ifndef DIDEROZ_CORE_PLATFORM_H_
#define DIDEROZ_CORE_PLATFORM_H_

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

// Writes `bytes` to an existing file that this program created itself (for
// instance a name from CreateUniqueFile), truncating it. Refuses to follow a
// symbolic link. Throws FileError.
void OverwriteOwnFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Replaces the file at `path` in one atomic step. The new content goes to a
// fresh file in the same folder, written while it is produced, flushed to
// disk and only then renamed over the original, so a crash, a kill or a full
// disk leaves either the old file or the complete new one.
// A symbolic link is resolved: its target is replaced and the link stays.
// The file keeps its permission bits (on Windows its attributes, security
// and alternate streams). A file whose owner may not write it is refused.
// Every failure throws FileError; a replacement that is dropped before
// Commit leaves the original untouched and no fresh file behind.
class AtomicReplacement {
 public:
  explicit AtomicReplacement(const std::string& path);
  ~AtomicReplacement();
  AtomicReplacement(const AtomicReplacement&) = delete;
  AtomicReplacement& operator=(const AtomicReplacement&) = delete;

  // Appends to the new content; the system may start writing it to disk
  // at once, so the final flush has little left to do.
  void Write(std::span<const std::uint8_t> bytes);
  // Flushes the new content and renames it over the original.
  void Commit();

 private:
  std::string path_;     // as the caller named it, for messages
  std::string target_;   // the file finally replaced
  std::string sibling_;  // the fresh file
  int fd_ = -1;  // on Windows a C runtime descriptor over the file's handle
  std::uint64_t written_ = 0;
  std::uint64_t flushedUpTo_ = 0;
};

// The whole replacement in one call.
void ReplaceFileAtomically(const std::string& path,
                           std::span<const std::uint8_t> bytes);

// Renames `from` over `to` in one step (same file system). Throws FileError.
void RenameOver(const std::string& from, const std::string& to);

// Opens an existing file for reading, in binary mode. Throws FileError.
std::FILE* OpenForReading(const std::string& path);
// The length of a file opened by OpenForReading. Throws FileError.
std::uint64_t LengthOfOpenFile(std::FILE* file, const std::string& path);

// Removes a file; a missing file is not an error. Never throws.
void RemoveFileQuietly(const std::string& path) noexcept;

// True when `path` names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// The read-only mark of a file: on POSIX, its owner's write bit is clear; on
// Windows, its read-only attribute is set.
// Both throw FileError when the file cannot be examined or changed.
bool IsMarkedReadOnly(const std::string& path);
// Sets the owner's write bit (clears the read-only attribute), leaving every
// other bit as it was.
void ClearReadOnlyMark(const std::string& path);

// The process environment's entries in their order, each split at its first
// "=" into name and value. (On Windows a name may itself start with "=", as
// the hidden entries of the current folder per drive do: =C:=C:\Work.)
std::vector<std::pair<std::string, std::string>> EnvironmentEntries();

// The value of an environment variable, if set.
std::optional<std::string> EnvironmentValue(const std::string& name);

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
