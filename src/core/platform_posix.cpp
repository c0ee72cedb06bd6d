// POSIX implementation of the calls that differ between operating systems.
#include "core/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/file_error.h"

extern char** environ;

namespace dideroz {

const char kPathSeparator = '/';

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void ThrowErrno(const std::string& path) {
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
  // Closes now and reports a failed close (a late write error) to the caller.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path);
    }
    done += static_cast<std::size_t>(n);
  }
}

// The file that a path finally names, through any symbolic links, so that
// replacing it keeps the links in place.
std::string ResolveTarget(const std::string& path) {
  struct stat linkInfo {};
  if (::lstat(path.c_str(), &linkInfo) != 0) ThrowErrno(path);
  if (!S_ISLNK(linkInfo.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                        &std::free);
  if (!resolved) ThrowErrno(path);
  return std::string(resolved.get());
}

}  // namespace

std::string TempDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : P_tmpdir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) {
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkstemp creates the file with O_EXCL and mode 0600.
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) throw FileError(pattern, Reason(errno));
  ::close(fd);
  return std::string(buffer.data());
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0666));
  if (fd.get() < 0) ThrowErrno(path);
  WriteAll(fd.get(), bytes, path);
  if (fd.Close() != 0) ThrowErrno(path);
}

void OverwriteOwnFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) ThrowErrno(path);
  WriteAll(fd.get(), bytes, path);
  if (fd.Close() != 0) ThrowErrno(path);
}

void ReplaceFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string target = ResolveTarget(path);
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) ThrowErrno(path);
  if (!S_ISREG(info.st_mode)) throw FileError(path, "not a regular file");
  // The owner's write bit is the file's read-only mark. Root could write
  // anyway, but the user's protection is honoured, not overridden.
  if ((info.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0) {
    throw FileError(path, Reason(EACCES));
  }

  const std::string sibling = CreateUniqueFile(ParentFolder(target), ".zlp");
  bool renamed = false;
  try {
    Descriptor fd(::open(sibling.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) ThrowErrno(path);
    if (::fchmod(fd.get(), info.st_mode & 07777) != 0) ThrowErrno(path);
    // Keep the owner where we may (as root); elsewhere the call fails
    // harmlessly because the file is ours already.
    if (::fchown(fd.get(), info.st_uid, info.st_gid) != 0) { /* not ours to change */ }
    WriteAll(fd.get(), bytes, path);
    if (::fdatasync(fd.get()) != 0) ThrowErrno(path);
    if (fd.Close() != 0) ThrowErrno(path);
    if (::rename(sibling.c_str(), target.c_str()) != 0) ThrowErrno(path);
    renamed = true;
  } catch (...) {
    if (!renamed) ::unlink(sibling.c_str());
    throw;
  }
  // Make the rename itself durable.
  Descriptor folder(::open(ParentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

void RenameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno(to);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::unlink(path.c_str());
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsMarkedReadOnly(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ThrowErrno(path);
  return (info.st_mode & S_IWUSR) == 0;
}

void ClearReadOnlyMark(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ThrowErrno(path);
  if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) ThrowErrno(path);
}

std::vector<std::pair<std::string, std::string>> EnvironmentEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
      entries.emplace_back(text, std::string());
    } else {
      entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  return entries;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace dideroz
