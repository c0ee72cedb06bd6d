// Folders held open by descriptor on POSIX, and their listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_posix_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

// Opens a folder by a path of any length: one part after the other, each
// relative to the one before, as the system resolves a path it would take.
int OpenLongFolderPath(const std::string& path) {
  int fd = ::open(path[0] == '/' ? "/" : ".", kFolderFlags);
  std::size_t start = 0;
  while (fd >= 0 && start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) {
      const std::string part = path.substr(start, slash - start);
      const int next = ::openat(fd, part.c_str(), kFolderFlags);
      const int error = errno;
      ::close(fd);
      fd = next;
      errno = error;
    }
    start = slash + 1;
  }
  return fd;
}

}  // namespace

FolderHandle::~FolderHandle() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void OpenFolder(const std::string& path, FolderHandle& folder) {
  folder = FolderHandle();
  const std::string where = path.empty() ? std::string(".") : path;
  const int fd = where.size() < PATH_MAX ? ::open(where.c_str(), kFolderFlags) : OpenLongFolderPath(where);
  if (fd < 0) ThrowErrno(path);
  FolderHandleAccess::Set(folder, fd, where);
}

void OpenSubfolder(const FolderHandle& parent, const std::string& name, bool make,
                   FolderHandle& subfolder) {
  subfolder = FolderHandle();
  const std::string path = JoinPath(parent.path(), name);
  const int parentFd = FolderFd(parent.ref());
  if (make && ::mkdirat(parentFd, name.c_str(), 0777) != 0 && errno != EEXIST) ThrowErrno(path);
  // O_NOFOLLOW: a link planted at the name is refused, not followed.
  const int fd = ::openat(parentFd, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(info.st_mode)) throw FileError(path, "a link, which is not followed here");
      if (!S_ISDIR(info.st_mode)) throw FileError(path, "not a folder");
    }
    throw FileError(path, Reason(error));
  }
  FolderHandleAccess::Set(subfolder, fd, path);
}

std::vector<FolderEntry> ListFolder(const FolderHandle& folder) {
  const At here = AtFolder(folder.ref());
  const int fd = ::openat(here.fd, here.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(folder.path());
  std::vector<FolderEntry> entries;
  const int error = EachEntry(fd, [&entries](const dirent& entry, int listed) {
    FolderEntry kept{entry.d_name, FolderEntry::Kind::Other};
    // The entry's own type, where the folder tells it, saves a look.
    if (entry.d_type == DT_DIR || entry.d_type == DT_REG) {
      kept.kind = entry.d_type == DT_DIR ? FolderEntry::Kind::Folder : FolderEntry::Kind::File;
      entries.push_back(std::move(kept));
      return;
    }
    struct stat own {};
    if (::fstatat(listed, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
      kept.kind = FolderEntry::Kind::File;  // gone or unreadable: the opener says why
    } else if (S_ISDIR(own.st_mode)) {
      kept.kind = FolderEntry::Kind::Folder;
    } else if (S_ISREG(own.st_mode)) {
      kept.kind = FolderEntry::Kind::File;
    } else if (S_ISLNK(own.st_mode)) {
      kept.link = true;
      struct stat target {};
      if (::fstatat(listed, entry.d_name, &target, 0) != 0 || S_ISREG(target.st_mode)) {
        kept.kind = FolderEntry::Kind::File;
      }
    }
    entries.push_back(std::move(kept));
  });
  if (error != 0) throw FileError(folder.path(), Reason(error));
  return entries;
}

std::vector<std::string> ListSubfolders(const std::string& path) {
  // By the path as it is: a link to a folder opens the folder behind it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(path);
  std::vector<std::string> names;
  const int error = EachEntry(fd, [&names](const dirent& entry, int listed) {
    bool folder = entry.d_type == DT_DIR;
    if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
      // Followed: a link counts as what it leads to, and one that leads
      // nowhere as no folder.
      struct stat target {};
      folder = ::fstatat(listed, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    if (folder) names.emplace_back(entry.d_name);
  });
  if (error != 0) throw FileError(path, Reason(error));
  return names;
}

std::optional<std::int64_t> VolumeBytesAvailable(const std::string& root) {
  struct statvfs space {};
  int result = 0;
  do {
    result = ::statvfs(root.c_str(), &space);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  // Blocks free to an ordinary user, in the file system's own block size.
  const std::uint64_t blocks = space.f_bavail;
  const std::uint64_t size = space.f_frsize;
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(size != 0 && blocks > kMost / size ? kMost : blocks * size);
}

}  // namespace dideroz
