// Plain file services by path on Windows.
#define _CRT_RAND_S  // rand_s, for names nobody can guess
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_win_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

// WriteFile takes its length as a DWORD, so the bytes go out in pieces of at most 1 GiB: 2.5 GiB
// is written as 1, 1 and 0.5 GiB. An empty span makes no call at all. The handle stays the
// caller's, also when this throws.
void WriteAll(HANDLE file, std::span<const std::uint8_t> bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (::WriteFile(file, bytes.data() + done, piece, &written, nullptr) == 0) {
      ThrowLastError(path);
    }
    // Advances by what the system took, not by what was offered, so a short write goes on from
    // where it stopped.
    done += written;
  }
}

// A new file with a unique name in `folder`, created exclusively, open for
// writing; `name` gets its path.
HANDLE CreateUniqueHandle(const std::string& folder, const std::string& prefix,
                          DWORD attributes, std::string& name) {
  std::string base = folder;
  // Either separator at the end is kept, so "C:\tmp" and "C:\tmp\" lead to the same names.
  if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
  base += prefix;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned int random = 0;
    if (::rand_s(&random) != 0) random = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
    // Eight hex digits and the terminator: 42 becomes "0000002a".
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", random);
    name = base + digits + ".tmp";
    // CREATE_NEW checks for the name and takes it in one step, so two programs cannot both get the
    // same file. Share mode 0 keeps others from opening it until this handle is closed.
    const HANDLE file = ::CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, attributes, nullptr);
    if (file != kNoHandle) return file;
    const DWORD error = ::GetLastError();
    // Only a name already taken is worth another try; a missing folder, for one, would fail the
    // same way a hundred times.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      throw FileError(base + "XXXXXXXX.tmp", SystemErrorText(error));
    }
  }
  throw FileError(base + "XXXXXXXX.tmp", SystemErrorText(ERROR_FILE_EXISTS));
}

// The throwing form of ResolveTargetQuietly; the error names the path that was asked for, not the
// link's target.
std::string ResolveTarget(const std::string& path) {
  std::string file;
  if (const DWORD error = ResolveTargetQuietly(path, file)) {
    throw FileError(path, SystemErrorText(error));
  }
  return file;
}

// The attributes of the file a path finally names.
BY_HANDLE_FILE_INFORMATION InformationOf(const std::string& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened. Links are followed, so the
  // answer is about the target.
  Handle file(OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) ThrowLastError(path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file.get(), &information) == 0) ThrowLastError(path);
  return information;
}

// FILETIME counts 100 ns units from 1601; FileTimes counts from 1970.
constexpr std::int64_t kUnitsPerSecond = 10'000'000;
// The seconds in the 134,774 days from 1601 to 1970.
constexpr std::int64_t kEpochDifference = 11'644'473'600;

// The epoch is shifted after the division, so a time before 1970 gets negative seconds but still a
// nanosecond part from 0 up. For example, 116,444,736,000,000,005 units give 0 seconds and 500
// nanoseconds.
void ToParts(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds) {
  const std::int64_t units =
      static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  seconds = units / kUnitsPerSecond - kEpochDifference;
  nanoseconds = units % kUnitsPerSecond * 100;
}

// The reverse of ToParts, in steps of 100 ns: a part of 250 ns is stored as 2 units and reads back
// as 200.
FILETIME FromParts(std::int64_t seconds, std::int64_t nanoseconds) {
  const auto units = static_cast<std::uint64_t>((seconds + kEpochDifference) * kUnitsPerSecond + nanoseconds / 100);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return time;
}

}  // namespace

// A path that is no symbolic link comes back as it was given; only a link costs the final-path
// lookup. When the first query fails, `file` is left untouched.
DWORD platform_internal::ResolveTargetQuietly(const std::string& path, std::string& file) {
  const std::wstring wide = WidePath(path);
  // This looks at the link itself, so a dangling link passes here and fails only when its target
  // is opened below.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  file = path;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link instead of its target, which is what lets its
    // tag be read.
    Handle link(OpenExisting(path, FILE_READ_ATTRIBUTES,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
    if (!link.valid()) return LastError();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) == 0) {
      return LastError();
    }
    if (tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) return 0;
  }
  // Opened without that flag, so the system follows the whole chain of links.
  Handle target(OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!target.valid()) return LastError();
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(target.get(), final.data(),
                                                     static_cast<DWORD>(final.size()), 0);
    if (length == 0) return LastError();
    // On success the length leaves out the terminator and is below the buffer's size; otherwise it
    // is the size needed, and the loop asks again with more room.
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length + 1);
  }
  // The system answers in the long form; a path short enough is told to the
  // user without it (WidePath adds it back where it is needed).
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // "\\?\UNC\server\share" becomes "\\server\share".
    final = L"\\\\" + final.substr(8);
  } else if (final.rfind(L"\\\\?\\", 0) == 0 && final.size() >= 6 && final[5] == L':') {
    // "\\?\C:\a.txt" becomes "C:\a.txt". A name without a drive letter, such as one by volume,
    // keeps its prefix, since it means nothing without it.
    final = final.substr(4);
  }
  file = Utf8FromWide(final);
  return 0;
}

std::string TempDirectory() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    // With no answer from the system, the current folder serves.
    if (length == 0) return ".";
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length + 1);
  }
  // "C:\" keeps its separator: without it, it would mean the drive's current folder.
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Utf8FromWide(folder);
}

// The empty file stays on disk to hold the name; removing it is up to the caller.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) {
  std::string name;
  Handle file(CreateUniqueHandle(folder, prefix, FILE_ATTRIBUTE_NORMAL, name));
  if (!file.Close()) ThrowLastError(name);
  return name;
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // CREATE_NEW fails on any existing name, a link (even a dangling one) included.
  Handle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) ThrowLastError(path);
  WriteAll(file.get(), bytes, path);
  // Closed by hand because the destructor would drop a failure reported only at the close.
  if (!file.Close()) ThrowLastError(path);
}

void RemoveFileQuietly(const FolderRef& folder, const std::string& name) noexcept {
  if (name.empty()) return;
  RemoveFileQuietly(JoinPath(folder.path, name));
}

// The result of the deletion is ignored, so a missing file or one in use passes silently. WidePath
// may throw, which in a noexcept function would end the program, hence the catch.
void RemoveFileQuietly(const std::string& path) noexcept {
  if (path.empty()) return;
  try {
    ::DeleteFileW(WidePath(path).c_str());
  } catch (...) {
    // A path that cannot even be converted names no file of ours.
  }
}

// Follows links. A folder opens too and is turned away by its attribute, a device such as NUL by
// its type; any failure counts as no.
bool IsRegularFile(const std::string& path) {
  Handle file(OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileType(file.get()) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file.get(), &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsMarkedReadOnly(const std::string& path) {
  return (InformationOf(path).dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void ClearReadOnlyMark(const std::string& path) {
  // The attribute calls act on a link itself, so the target is found first.
  const std::wstring target = WidePath(ResolveTarget(path));
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError(path);
  // The query also reports marks that cannot be set this way, such as the one for a folder; the
  // mask drops them.
  const DWORD cleared = attributes & kSettableAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  // FILE_ATTRIBUTE_NORMAL stands for no marks and is valid only alone: read-only plus archive
  // leaves archive, read-only alone leaves normal.
  if (::SetFileAttributesW(target.c_str(), cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared) == 0) {
    ThrowLastError(path);
  }
}

FileTimes ReadFileTimes(const std::string& path) {
  const BY_HANDLE_FILE_INFORMATION information = InformationOf(path);
  FileTimes times;
  ToParts(information.ftLastAccessTime, times.accessSeconds, times.accessNanoseconds);
  ToParts(information.ftLastWriteTime, times.modifySeconds, times.modifyNanoseconds);
  return times;
}

void WriteFileTimes(const std::string& path, const FileTimes& times, bool followLink) {
  // With `followLink` false a link's own times are set, not its target's.
  Handle file(OpenExisting(path, FILE_WRITE_ATTRIBUTES,
                           FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT)));
  if (!file.valid()) ThrowLastError(path);
  const FILETIME access = FromParts(times.accessSeconds, times.accessNanoseconds);
  const FILETIME modify = FromParts(times.modifySeconds, times.modifyNanoseconds);
  // The null leaves the creation time as it is.
  if (::SetFileTime(file.get(), nullptr, &access, &modify) == 0) ThrowLastError(path);
}

}  // namespace dideroz
