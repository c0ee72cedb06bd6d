// What the POSIX platform files share: descriptors, errno as a reason, the
// *at calls' view of a folder, the listing of a folder, and the signal mask
// the process started with. Never included on Windows, nor outside the
// platform files.
#ifndef DIDEROZ_CORE_PLATFORM_POSIX_INTERNAL_H_
#define DIDEROZ_CORE_PLATFORM_POSIX_INTERNAL_H_

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"

namespace dideroz::platform_internal {

inline std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] inline void ThrowErrno(const std::string& path) {
  throw FileError(path, Reason(errno));
}

// Closes a descriptor on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Release() { fd_ = -1; }
  // Closes now and reports a failed close (a late write error) to the caller.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

inline int Fd(const TextureHandle& texture) {
  return static_cast<int>(TextureHandleAccess::Handle(texture));
}
inline int Fd(const ScratchFile& file) { return static_cast<int>(ScratchFileAccess::Handle(file)); }

#ifdef O_PATH
inline constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

inline int FolderFd(const FolderRef& folder) {
  return folder.handle >= 0 ? static_cast<int>(folder.handle) : AT_FDCWD;
}

// A name for the *at calls: relative to the folder's descriptor where there
// is one, else the whole path.
struct At {
  int fd;
  std::string name;
};
inline At AtName(const FolderRef& folder, const std::string& name) {
  if (folder.handle >= 0) return At{static_cast<int>(folder.handle), name};
  return At{AT_FDCWD, JoinPath(folder.path, name)};
}
inline At AtFolder(const FolderRef& folder) {
  if (folder.handle >= 0) return At{static_cast<int>(folder.handle), "."};
  return At{AT_FDCWD, folder.path.empty() ? std::string(".") : folder.path};
}

// Hands every entry of the folder open at `fd` but "." and ".." to
// `take(entry, folderFd)`, in the order the system gives them. The listing
// takes the descriptor and closes it. 0, or the system's error (errno) when
// the folder could not be listed to its end.
template <typename Take>
int EachEntry(int fd, Take take) {
  DIR* opened = ::fdopendir(fd);
  if (opened == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    take(*entry, fd);
  }
}

// Reads up to bytes.size() bytes at `offset`; fewer only at the end.
SystemError ReadFullyAt(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes,
                        std::size_t& got);

// The signal mask the process had before its interrupt handling blocked the
// signals in every thread: the one the programs it starts get back. Nothing
// until then, and nothing where the handling had to fall back on a handler,
// which blocks nothing for good.
const sigset_t* MaskAtStart();

}  // namespace dideroz::platform_internal

#endif  // DIDEROZ_CORE_PLATFORM_POSIX_INTERNAL_H_
