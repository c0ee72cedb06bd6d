// What the Windows platform files share: handles, the last error as a
// reason, files opened by path, a link resolved, reads by position and the
// listing of a folder. Never included elsewhere, nor outside the platform
// files.
#ifndef DIDEROZ_CORE_PLATFORM_WIN_INTERNAL_H_
#define DIDEROZ_CORE_PLATFORM_WIN_INTERNAL_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"

namespace dideroz::platform_internal {

// INVALID_HANDLE_VALUE without the C-style cast of its macro.
inline const HANDLE kNoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// The attributes a file may be given with SetFileAttributesW.
inline constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
    FILE_ATTRIBUTE_TEMPORARY;

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline DWORD LastError() { return ::GetLastError(); }

[[noreturn]] inline void ThrowLastError(const std::string& path) {
  throw FileError(path, SystemErrorText(::GetLastError()));
}

// Closes a handle on every path.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != kNoHandle && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = kNoHandle;
    return handle;
  }
  // Closes now and reports a failed close to the caller.
  bool Close() { return ::CloseHandle(release()) != 0; }

 private:
  HANDLE handle_;
};

// A handle as the handles of the platform keep it, and back.
inline std::intptr_t Kept(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
inline HANDLE HandleOf(const TextureHandle& texture) {
  return reinterpret_cast<HANDLE>(TextureHandleAccess::Handle(texture));
}
inline HANDLE HandleOf(const ScratchFile& file) {
  return reinterpret_cast<HANDLE>(ScratchFileAccess::Handle(file));
}

// The place of a positioned read or write, `offset` bytes into the file.
inline OVERLAPPED AtOffset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

inline HANDLE OpenExisting(const std::string& path, DWORD access, DWORD flags = 0) {
  return ::CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

// The file that a path finally names, through any symbolic links, so that
// replacing it keeps the links in place; the system's error code, or 0. Only
// a symbolic link is followed: any other kind of reparse point (a cloud
// placeholder, say) is an ordinary file.
DWORD ResolveTargetQuietly(const std::string& path, std::string& file);

// Reads up to bytes.size() bytes at `offset`; fewer only at the end.
SystemError ReadFullyAt(HANDLE handle, std::uint64_t offset, std::span<std::uint8_t> bytes,
                        std::size_t& got);

// Hands every entry of `folder` but "." and ".." to `take`, in the order the
// system gives them: 0, or the system's error when the folder could not be
// listed to its end. An empty drive's root, which has not even "." to list,
// has no entries. FindFirstFileExW on the long form lists the folder asked
// for at any length (the C runtime's folder calls do not beyond the old
// limit). With `quietDrive`, a drive without a medium says so here, without
// a box from the system.
template <typename Take>
DWORD EachEntry(const std::string& folder, bool quietDrive, Take take) {
  const std::wstring pattern = WidePath(JoinPath(folder, "*"));
  WIN32_FIND_DATAW found{};
  const UINT previous = quietDrive ? ::SetErrorMode(SEM_FAILCRITICALERRORS) : 0;
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
  const DWORD error = search == kNoHandle ? LastError() : ERROR_SUCCESS;
  if (quietDrive) ::SetErrorMode(previous);
  if (search == kNoHandle) return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
  struct SearchCloser {
    HANDLE search;
    ~SearchCloser() { ::FindClose(search); }
  } closer{search};
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    take(found);
  } while (::FindNextFileW(search, &found) != 0);
  const DWORD last = LastError();
  return last == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : last;
}

}  // namespace dideroz::platform_internal

#endif  // DIDEROZ_CORE_PLATFORM_WIN_INTERNAL_H_
