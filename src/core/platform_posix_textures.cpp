// A user's texture held open on POSIX: resolved once, locked against the
// other processes of this program, read by position, and checked before it
// is written over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_posix_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

bool SameStamp(const struct stat& info, const std::uint64_t (&stamp)[5]) {
  return static_cast<std::uint64_t>(info.st_dev) == stamp[0] &&
         static_cast<std::uint64_t>(info.st_ino) == stamp[1] &&
         static_cast<std::uint64_t>(info.st_size) == stamp[2] &&
         static_cast<std::uint64_t>(info.st_ctim.tv_sec) == stamp[3] &&
         static_cast<std::uint64_t>(info.st_ctim.tv_nsec) == stamp[4];
}

void TakeStamp(const struct stat& info, std::uint64_t (&stamp)[5]) {
  stamp[0] = static_cast<std::uint64_t>(info.st_dev);
  stamp[1] = static_cast<std::uint64_t>(info.st_ino);
  stamp[2] = static_cast<std::uint64_t>(info.st_size);
  stamp[3] = static_cast<std::uint64_t>(info.st_ctim.tv_sec);
  stamp[4] = static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
}

// Locks an open texture against the other processes of this program: an
// open file description lock, so two opens in one process exclude each
// other too. False when another holds it for longer than the wait.
bool LockTexture(int fd, bool exclusive) {
#ifdef F_OFD_SETLK
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(TextureLockWaitMilliseconds());
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without such locks keeps nobody out; the checks before
    // the file is written still hold.
    if (errno != EAGAIN && errno != EACCES) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
#else
  (void)fd;
  (void)exclusive;
  return true;
#endif
}

}  // namespace

SystemError platform_internal::ReadFullyAt(int fd, std::uint64_t offset,
                                           std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

TextureHandle::~TextureHandle() {
  // Closing the descriptor releases the lock.
  if (file_ != -1) ::close(static_cast<int>(file_));
}

void OpenTexture(const std::string& path, TextureUse use, TextureHandle& texture, bool followLink) {
  texture = TextureHandle();
  std::string target = path;
  // "folder/" names a folder: whatever is there, it is no texture.
  const bool namesFolder = !target.empty() && target.back() == '/';
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  int links = 0;
  int reopened = 0;
  for (;;) {
    const std::string name = NameInPath(target);
    if (name.empty() || name == "." || name == ".." || target == "/") {
      throw FileError(path, "not a regular file");
    }
    FolderHandle folder;
    OpenFolder(ParentFolder(target), folder);
    const int folderFd = FolderFd(folder.ref());
    struct stat own {};
    if (::fstatat(folderFd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) ThrowErrno(path);
    if (S_ISLNK(own.st_mode)) {
      if (!followLink) throw FileError(path, kSwappedForLinkReason);
      // Resolved here, once: from now on the file itself is worked on.
      if (++links > 40) throw FileError(path, Reason(ELOOP));
      std::vector<char> buffer(static_cast<std::size_t>(own.st_size) + 1 + PATH_MAX);
      const ssize_t length = ::readlinkat(folderFd, name.c_str(), buffer.data(), buffer.size());
      if (length < 0) ThrowErrno(path);
      const std::string link(buffer.data(), static_cast<std::size_t>(length));
      target = !link.empty() && link[0] == '/' ? link : JoinPath(folder.path(), link);
      continue;
    }
    if (!S_ISREG(own.st_mode)) throw FileError(path, "not a regular file");
    if (namesFolder) throw FileError(path, Reason(ENOTDIR));
    // Never waits on a special file that took the name meanwhile, and never
    // follows a link that did.
    const int flags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    bool writable = false;
    int fd = -1;
    if (use == TextureUse::Rebuild) {
      fd = ::openat(folderFd, name.c_str(), flags | O_RDWR);
      writable = fd >= 0;
    }
    if (fd < 0) fd = ::openat(folderFd, name.c_str(), flags | O_RDONLY);
    if (fd < 0) {
      if (errno == ELOOP && ++reopened < 8) continue;  // swapped for a link: look again
      ThrowErrno(path);
    }
    Descriptor opened(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) ThrowErrno(path);
    if (!S_ISREG(info.st_mode)) throw FileError(path, "not a regular file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (use == TextureUse::Rebuild && !LockTexture(fd, writable)) {
      throw FileError(path, kHeldByAnotherReason);
    }
    // Another process may have put a new file in its place while the lock
    // was waited for: that one is the texture now.
    struct stat now {};
    if (::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev ||
        now.st_ino != info.st_ino) {
      if (++reopened < 8) continue;
      throw FileError(path, kReplacedWhileOpening);
    }
    if (::fstat(fd, &info) != 0) ThrowErrno(path);
    const int kept = fd;
    opened.Release();
    std::uint64_t stamp[5] = {};
    TakeStamp(info, stamp);
    TextureHandleAccess::Set(texture, kept, std::move(folder), name, writable, stamp);
    return;
  }
}

SystemError ReadTextureAt(const TextureHandle& texture, std::uint64_t offset,
                          std::span<std::uint8_t> bytes, std::size_t& got) {
  return ReadFullyAt(Fd(texture), offset, bytes, got);
}

void CheckTextureUnchanged(const TextureHandle& texture, const std::string& path) {
  struct stat now {};
  if (::fstatat(FolderFd(texture.folder().ref()), texture.name().c_str(), &now,
                AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameStamp(now, TextureHandleAccess::Stamp(texture))) {
    throw FileError(path, kChangedWhileRebuilding);
  }
}

bool IsMarkedReadOnly(const TextureHandle& texture, const std::string& path) {
  struct stat info {};
  if (::fstat(Fd(texture), &info) != 0) ThrowErrno(path);
  return (info.st_mode & S_IWUSR) == 0;
}

void ClearReadOnlyMark(TextureHandle& texture, const std::string& path) {
  const int fd = Fd(texture);
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno(path);
  if (::fchmod(fd, (info.st_mode & 07777) | S_IWUSR) != 0) ThrowErrno(path);
  // The change of mode is this program's own.
  if (::fstat(fd, &info) != 0) ThrowErrno(path);
  TakeStamp(info, TextureHandleAccess::Stamp(texture));
  if (TextureHandleAccess::Writable(texture)) return;
  // Opened read-only for its mark, it held only a shared lock: now that it
  // may be written, it is opened for writing and locked exclusively (a
  // process that wrote it in between is caught by the stamp).
  const int writable = ::openat(FolderFd(texture.folder().ref()), texture.name().c_str(),
                                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (writable < 0) return;  // the rewrite opens it again and says why not
  Descriptor opened(writable);
  struct stat now {};
  if (::fstat(writable, &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    throw FileError(path, kChangedWhileRebuilding);
  }
  ::fcntl(writable, F_SETFL, ::fcntl(writable, F_GETFL) & ~O_NONBLOCK);
  ::close(static_cast<int>(TextureHandleAccess::SwapForWritable(texture, writable)));
  opened.Release();
  if (!LockTexture(writable, true)) throw FileError(path, kHeldByAnotherReason);
  if (::fstat(writable, &now) != 0 || !SameStamp(now, TextureHandleAccess::Stamp(texture))) {
    throw FileError(path, kChangedWhileRebuilding);
  }
}

}  // namespace dideroz
