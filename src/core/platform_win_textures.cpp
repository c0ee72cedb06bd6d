// A user's texture held open on Windows: resolved once, locked against the
// other processes of this program, read by position, and checked before it
// is written over.
#include <algorithm>
#include <iterator>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_win_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

// Size, change time and last write time of an open file: what a write by
// anyone changes.
bool ReadStamp(HANDLE file, std::uint64_t (&stamp)[5]) {
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandle(file, &information) == 0 ||
      ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0) {
    return false;
  }
  stamp[0] = information.dwVolumeSerialNumber;
  stamp[1] = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  stamp[2] = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  stamp[3] = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
  stamp[4] = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
  return true;
}

// This program's lock lies far beyond any file's end, where no one reads or
// writes: it keeps out only the processes that ask for it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFF00;

bool LockTexture(HANDLE file) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(TextureLockWaitMilliseconds());
  for (;;) {
    OVERLAPPED where{};
    where.Offset = kLockOffsetLow;
    where.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0) {
      return true;
    }
    const DWORD error = LastError();
    // A file system without locks keeps nobody out; the checks before the
    // file is written still hold.
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
}

}  // namespace

SystemError platform_internal::ReadFullyAt(HANDLE handle, std::uint64_t offset,
                                           std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  while (got < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 30));
    OVERLAPPED where = AtOffset(offset + got);
    DWORD read = 0;
    if (::ReadFile(handle, bytes.data() + got, piece, &read, &where) == 0) {
      const DWORD error = LastError();
      if (error == ERROR_HANDLE_EOF) break;
      return static_cast<SystemError>(error);
    }
    if (read == 0) break;
    got += read;
  }
  return 0;
}

TextureHandle::~TextureHandle() {
  // Closing the handle releases the lock.
  if (file_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file_));
}

void OpenTexture(const std::string& path, TextureUse use, TextureHandle& texture, bool followLink) {
  texture = TextureHandle();
  for (int attempt = 0;; ++attempt) {
    std::string file;
    if (const DWORD error = ResolveTargetQuietly(path, file)) throw FileError(path, SystemErrorText(error));
    if (!followLink && file != path) throw FileError(path, kSwappedForLinkReason);
    // Opened as it is now: a link that took the name since it was resolved
    // is seen, not followed.
    // A folder opens too, to be refused by name below.
    HANDLE raw = OpenExisting(file, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (raw == kNoHandle) ThrowLastError(path);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(raw, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
      const DWORD error = LastError();
      ::CloseHandle(raw);
      throw FileError(path, SystemErrorText(error));
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(raw);
      if (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
        if (attempt < 8) continue;
        throw FileError(path, kReplacedWhileOpening);
      }
      // Any other reparse point (a cloud placeholder, say) is an ordinary
      // file, read as the system presents it.
      raw = OpenExisting(file, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
      if (raw == kNoHandle) ThrowLastError(path);
    }
    Handle opened(raw);
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(opened.get()) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(opened.get(), &information) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw FileError(path, "not a regular file");
    }
    if (use == TextureUse::Rebuild && !LockTexture(opened.get())) {
      throw FileError(path, kHeldByAnotherReason);
    }
    std::uint64_t stamp[5] = {};
    if (!ReadStamp(opened.get(), stamp)) ThrowLastError(path);
    // Another process may have put a new file in its place while the lock
    // was waited for: that one is the texture now.
    std::uint64_t now[5] = {};
    Handle named(OpenExisting(file, FILE_READ_ATTRIBUTES,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
    if (!named.valid() || !ReadStamp(named.get(), now) || now[0] != stamp[0] || now[1] != stamp[1]) {
      if (attempt < 8) continue;
      throw FileError(path, kReplacedWhileOpening);
    }
    FolderHandle folder;
    OpenFolder(ParentFolder(file), folder);
    TextureHandleAccess::Set(texture, Kept(opened.release()), std::move(folder), NameInPath(file),
                             false, stamp);
    return;
  }
}

SystemError ReadTextureAt(const TextureHandle& texture, std::uint64_t offset,
                          std::span<std::uint8_t> bytes, std::size_t& got) {
  return ReadFullyAt(HandleOf(texture), offset, bytes, got);
}

void CheckTextureUnchanged(const TextureHandle& texture, const std::string& path) {
  std::uint64_t now[5] = {};
  const auto& stamp = TextureHandleAccess::Stamp(texture);
  Handle named(OpenExisting(JoinPath(texture.folder().path(), texture.name()), FILE_READ_ATTRIBUTES,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
  if (!named.valid() || !ReadStamp(named.get(), now) || !std::equal(std::begin(now), std::end(now), std::begin(stamp))) {
    throw FileError(path, kChangedWhileRebuilding);
  }
}

bool IsMarkedReadOnly(const TextureHandle& texture, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(HandleOf(texture), &information) == 0) {
    ThrowLastError(path);
  }
  return (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void ClearReadOnlyMark(TextureHandle& texture, const std::string& path) {
  const std::string file = JoinPath(texture.folder().path(), texture.name());
  CheckTextureUnchanged(texture, path);
  ClearReadOnlyMark(file);
  // The change of attributes is this program's own.
  if (!ReadStamp(HandleOf(texture), TextureHandleAccess::Stamp(texture))) {
    ThrowLastError(path);
  }
}

}  // namespace dideroz
