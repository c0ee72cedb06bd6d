// Plain file services by path: the temporary folder, new files, removal,
// the read-only mark and a file's times. Part of core/platform.h.
#ifndef DIDEROZ_CORE_PLATFORM_FILES_H_
#define DIDEROZ_CORE_PLATFORM_FILES_H_

#include <cstdint>
#include <span>
#include <string>

#include "core/platform_folders.h"

namespace dideroz {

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

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_FILES_H_
