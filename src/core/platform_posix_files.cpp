// Plain file services by path on POSIX, and the folder part of a path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_posix_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

// A write may take fewer bytes than asked, so the loop goes on from what was taken: of 10 bytes,
// if the first call takes 4, the next starts at byte 4 with 6 left. Empty input makes no call at
// all.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // Interrupted before any byte was taken: `done` has not moved, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      ThrowErrno(path);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Runs `call` on a path's folder and last part: AT_FDCWD and the whole path
// where the system takes it, else the folder opened part by part (paths past
// PATH_MAX). Throws FileError when that folder cannot be opened.
template <typename Call>
int AtPath(const std::string& path, Call call) {
  // PATH_MAX counts the closing null, so a path of exactly PATH_MAX characters already takes the
  // long way.
  if (path.size() < PATH_MAX) return call(AT_FDCWD, path.c_str());
  // Must outlive the call below, which names the file relative to this descriptor; the destructor
  // closes it.
  FolderHandle folder;
  OpenFolder(ParentFolder(path), folder);
  const std::string name = NameInPath(path);
  return call(static_cast<int>(folder.ref().handle), name.c_str());
}

}  // namespace

std::string TempDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  std::string folder = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : P_tmpdir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // "/tmp//" has become "/tmp" here, while "/" alone is kept.
  return folder;
}

// Leaves an empty file behind and returns its name, not a descriptor; removing it is up to the
// caller.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) {
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkstemp creates the file with O_EXCL and mode 0600.
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) throw FileError(pattern, Reason(errno));
  ::close(fd);
  return std::string(buffer.data());
}

// Fails if anything has the name already, even a dangling link. When a write fails midway, the
// part written stays on disk.
void WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0666));
  if (fd.get() < 0) ThrowErrno(path);
  WriteAll(fd.get(), bytes, path);
  // Closed by hand because the destructor would drop a write error reported only at close.
  if (fd.Close() != 0) ThrowErrno(path);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::unlink(path.c_str());
}

void RemoveFileQuietly(const FolderRef& folder, const std::string& name) noexcept {
  if (name.empty()) return;
  if (folder.handle >= 0) {
    ::unlinkat(static_cast<int>(folder.handle), name.c_str(), 0);
  } else {
    RemoveFileQuietly(JoinPath(folder.path, name));
  }
}

// Links are followed, and a path that cannot be examined gives false, not an exception.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  try {
    return AtPath(path, [&info](int at, const char* name) { return ::fstatat(at, name, &info, 0); }) == 0 &&
           S_ISREG(info.st_mode);
  } catch (const FileError&) {
    return false;
  }
}

bool IsMarkedReadOnly(const std::string& path) {
  struct stat info {};
  if (AtPath(path, [&info](int at, const char* name) { return ::fstatat(at, name, &info, 0); }) != 0) {
    ThrowErrno(path);
  }
  // Only the owner's bit counts: 0464 is read-only although the group may write.
  return (info.st_mode & S_IWUSR) == 0;
}

void ClearReadOnlyMark(const std::string& path) {
  const int result = AtPath(path, [](int at, const char* name) {
    struct stat info {};
    if (::fstatat(at, name, &info, 0) != 0) return -1;
    // The mask drops the file type and keeps the permission and set-id bits: 0100444 becomes 0644.
    return ::fchmodat(at, name, (info.st_mode & 07777) | S_IWUSR, 0);
  });
  if (result != 0) ThrowErrno(path);
}

FileTimes ReadFileTimes(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw FileError(path, Reason(errno));
  FileTimes times;
  times.accessSeconds = info.st_atim.tv_sec;
  times.accessNanoseconds = info.st_atim.tv_nsec;
  times.modifySeconds = info.st_mtim.tv_sec;
  times.modifyNanoseconds = info.st_mtim.tv_nsec;
  return times;
}

void WriteFileTimes(const std::string& path, const FileTimes& times, bool followLink) {
  struct timespec both[2] = {};
  both[0].tv_sec = static_cast<time_t>(times.accessSeconds);
  both[0].tv_nsec = static_cast<long>(times.accessNanoseconds);
  both[1].tv_sec = static_cast<time_t>(times.modifySeconds);
  both[1].tv_nsec = static_cast<long>(times.modifyNanoseconds);
  // Without `followLink`, a link's own times are set and its target is left alone.
  if (::utimensat(AT_FDCWD, path.c_str(), both, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    throw FileError(path, Reason(errno));
  }
}

}  // namespace dideroz
