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

AtomicReplacement::AtomicReplacement(const std::string& path)
    : path_(path), target_(ResolveTarget(path)) {
  struct stat info {};
  if (::stat(target_.c_str(), &info) != 0) ThrowErrno(path_);
  if (!S_ISREG(info.st_mode)) throw FileError(path_, "not a regular file");
  // The owner's write bit is the file's read-only mark. Root could write
  // anyway, but the user's protection is honoured, not overridden.
  if ((info.st_mode & S_IWUSR) == 0 || ::access(target_.c_str(), W_OK) != 0) {
    throw FileError(path_, Reason(EACCES));
  }
  sibling_ = CreateUniqueFile(ParentFolder(target_), ".zlp");
  fd_ = ::open(sibling_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0 || ::fchmod(fd_, info.st_mode & 07777) != 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    ::unlink(sibling_.c_str());
    throw FileError(path_, Reason(error));
  }
  // Keep the owner where we may (as root); elsewhere the file is ours.
  if (::fchown(fd_, info.st_uid, info.st_gid) != 0) { /* not ours to change */ }
}

AtomicReplacement::~AtomicReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!sibling_.empty()) ::unlink(sibling_.c_str());
}

void AtomicReplacement::Write(std::span<const std::uint8_t> bytes) {
  WriteAll(fd_, bytes, path_);
  written_ += bytes.size();
#ifdef __linux__
  // Start writing what is there to disk while the caller produces the rest.
  constexpr std::uint64_t kFlushStep = 1u << 20;
  if (written_ - flushedUpTo_ >= kFlushStep) {
    ::sync_file_range(fd_, static_cast<off_t>(flushedUpTo_),
                      static_cast<off_t>(written_ - flushedUpTo_), SYNC_FILE_RANGE_WRITE);
    flushedUpTo_ = written_;
  }
#endif
}

void AtomicReplacement::Commit() {
  if (::fdatasync(fd_) != 0) ThrowErrno(path_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) ThrowErrno(path_);
  if (::rename(sibling_.c_str(), target_.c_str()) != 0) ThrowErrno(path_);
  // The folder is not flushed: until the system writes it, a crash shows the
  // old file, which is as safe as the new one; the new content itself is on
  // disk before its name is.
  sibling_.clear();
}

void ReplaceFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  AtomicReplacement replacement(path);
  replacement.Write(bytes);
  replacement.Commit();
}

void RenameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno(to);
}

std::FILE* OpenForReading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) ThrowErrno(path);
  return file;
}

std::uint64_t LengthOfOpenFile(std::FILE* file, const std::string& path) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0) ThrowErrno(path);
  return static_cast<std::uint64_t>(info.st_size);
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

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> OwnExecutablePath() {
#ifdef __linux__
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
#else
  return std::nullopt;
#endif
}

std::string ReplaceProcessWith(const std::string& program,
                               const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return Reason(errno);
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace dideroz
