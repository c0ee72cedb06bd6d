// The primitives under AtomicReplacement on POSIX: scratch files (unnamed
// where the file system has such files), their names given and taken back,
// and the rename that puts one in place of a texture.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_posix_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    const unsigned mix = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1) * 40503u;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (4 * i));
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

bool IsSuffixLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// This boot's id as 32 lower-case hex digits; empty where the system does
// not tell it.
const std::string& BootId() {
  static const std::string id = [] {
    std::string digits;
    std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re");
    if (file == nullptr) return digits;
    char line[64] = {};
    if (std::fgets(line, sizeof line, file) != nullptr) {
      for (const char* c = line; *c != '\0'; ++c) {
        if ((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')) digits += *c;
      }
    }
    std::fclose(file);
    if (digits.size() != 32) digits.clear();
    return digits;
  }();
  return id;
}

// A new name starting with `prefix`. The program's scratch names carry who
// made them, so that a later run can tell a dead process's leftovers.
std::string UniqueName(const std::string& prefix) {
  if (prefix == kScratchPrefix && !BootId().empty()) {
    return prefix + "-" + BootId() + "-" + std::to_string(::getpid()) + "-" + RandomSuffix();
  }
  return prefix + RandomSuffix();
}

// The boot id and process id in a scratch name, or false for any other name.
bool ParseScratchName(const std::string& name, std::string& boot, long& pid) {
  const std::string start = std::string(kScratchPrefix) + "-";
  if (name.compare(0, start.size(), start) != 0) return false;
  std::size_t at = start.size();
  if (name.size() < at + 32 + 1) return false;
  boot = name.substr(at, 32);
  for (const char c : boot) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  at += 32;
  if (name[at++] != '-') return false;
  const std::size_t digitsStart = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digitsStart < 10) ++at;
  if (at == digitsStart || at >= name.size() || name[at] != '-') return false;
  pid = std::strtol(name.c_str() + digitsStart, nullptr, 10);
  ++at;
  if (name.size() - at != 6) return false;
  for (std::size_t i = at; i < name.size(); ++i) {
    if (!IsSuffixLetter(name[i])) return false;
  }
  return pid > 0;
}

#ifdef O_TMPFILE
std::string ThroughProc(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

// The process's file creation mask, read where it can be without changing
// it (another thread may be creating files meanwhile).
mode_t CreationMask() {
  static const mode_t mask = [] {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    unsigned value = 022;
    if (status != nullptr) {
      char line[128];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "Umask: %o", &value) == 1) break;
      }
      std::fclose(status);
    }
    return static_cast<mode_t>(value & 0777);
  }();
  return mask;
}

}  // namespace

void RemoveDeadScratchNames(const FolderRef& folder) {
  if (BootId().empty()) return;
  const At here = AtFolder(folder);
  const int fd = ::openat(here.fd, here.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  Descriptor guard(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  {
    static std::mutex mutex;
    static std::set<std::pair<std::uint64_t, std::uint64_t>> done;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!done.emplace(info.st_dev, info.st_ino).second) return;
  }
  const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  std::vector<std::string> dead;
  // A folder that cannot be listed to its end keeps what was not seen.
  EachEntry(listed, [&dead](const dirent& entry, int) {
    std::string boot;
    long pid = 0;
    if (!ParseScratchName(entry.d_name, boot, pid)) return;
    // A process of this boot that still runs (or that belongs to someone
    // else, which kill cannot tell) keeps its file.
    const bool gone = boot != BootId() ||
                      (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (gone) dead.emplace_back(entry.d_name);
  });
  for (const std::string& name : dead) ::unlinkat(fd, name.c_str(), 0);
}

ScratchFile::~ScratchFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  if (removeName_ && !name_.empty()) {
    UninterruptedSection section;
    if (KeepOnInterrupt(interruptSlot_)) ::unlink(name_.c_str());
  }
}

std::string SystemReason(SystemError error) { return Reason(error); }

bool IsRefusal(SystemError error) { return error == EACCES || error == EPERM || error == EROFS; }

SystemError InspectTexture(const TextureHandle& texture, FileToReplace& facts) {
  facts = FileToReplace();
  facts.texture = &texture;
  facts.file = JoinPath(texture.folder().path(), texture.name());
  struct stat info {};
  if (::fstat(Fd(texture), &info) != 0) return errno;
  facts.regular = S_ISREG(info.st_mode);
  facts.links = info.st_nlink;
  facts.identity[0] = info.st_dev;
  facts.identity[1] = info.st_ino;
  facts.mode = info.st_mode & 07777;
  facts.owner = info.st_uid;
  facts.group = info.st_gid;
  // The owner's write bit is the file's read-only mark.
  if ((info.st_mode & S_IWUSR) == 0) {
    facts.writeRefusal = EACCES;
  } else if (!TextureHandleAccess::Writable(texture) &&
             ::faccessat(FolderFd(texture.folder().ref()), texture.name().c_str(), W_OK,
                         AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    facts.writeRefusal = errno;
  }
  return 0;
}

SystemError CreateScratchFile(const FolderRef& folder, const std::string& prefix,
                              ScratchFile& file) {
  file = ScratchFile();
#ifdef O_TMPFILE
  if (UnnamedFilesPreferred()) {
    const At here = AtFolder(folder);
    const int fd = ::openat(here.fd, here.name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Its name comes later through /proc (or AT_EMPTY_PATH, which needs a
      // privilege); without /proc a named file is the safe choice.
      char ignored[1];
      if (::readlink(ThroughProc(fd).c_str(), ignored, sizeof ignored) >= 0) {
        ScratchFileAccess::Open(file, fd, std::string(), false);
        return 0;
      }
      ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return errno;  // a file system without unnamed files says so with one of these
    }
  }
#endif
  // Created and entered in the table without an interrupt in between.
  UninterruptedSection section;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = UniqueName(prefix);
    const At at = AtName(folder, name);
    const int fd = ::openat(at.fd, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    ScratchFileAccess::Open(file, fd, JoinPath(folder.path, name), true);
    return 0;
  }
  return EEXIST;
}

SystemError OpenToRewrite(const FileToReplace& facts, ScratchFile& file) {
  file = ScratchFile();
  if (facts.texture == nullptr) return EINVAL;
  const TextureHandle& texture = *facts.texture;
  int fd = -1;
  if (TextureHandleAccess::Writable(texture)) {
    // The very file that was read and is locked.
    fd = ::fcntl(Fd(texture), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
  } else {
    fd = ::openat(FolderFd(texture.folder().ref()), texture.name().c_str(),
                  O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    SystemError error = 0;
    if (::fstat(fd, &info) != 0) {
      error = errno;
    } else if (info.st_dev != facts.identity[0] || info.st_ino != facts.identity[1]) {
      error = ESTALE;
    }
    if (error != 0) {
      ::close(fd);
      return error;
    }
  }
  ScratchFileAccess::Open(file, fd, std::string(), false);
  return 0;
}

SystemError KeepOwnerAndMode(ScratchFile& file, const FileToReplace& facts) {
  const int fd = Fd(file);
  // The owner first: a change of owner may clear set-id bits.
  if (::fchown(fd, facts.owner, facts.group) != 0) return errno;
  if (::fchmod(fd, facts.mode) != 0) return errno;
  return 0;
}

SystemError WriteAt(ScratchFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const int fd = Fd(file);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

SystemError ReadAt(ScratchFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes,
                   std::size_t& got) {
  return ReadFullyAt(Fd(file), offset, bytes, got);
}

SystemError SetLength(ScratchFile& file, std::uint64_t length) {
  if (::ftruncate(Fd(file), static_cast<off_t>(length)) != 0) return errno;
  return 0;
}

void StartWriteBack(ScratchFile& file, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  ::sync_file_range(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

SystemError SyncData(ScratchFile& file) {
  if (::fdatasync(Fd(file)) != 0) return errno;
  return 0;
}

SystemError NameScratch(ScratchFile& file, const FolderRef& folder, const std::string& prefix) {
  if (!file.name().empty()) return 0;
#ifdef O_TMPFILE
  const int fd = Fd(file);
  const std::string viaProc = ThroughProc(fd);
  // Named and entered in the table without an interrupt in between.
  UninterruptedSection section;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = UniqueName(prefix);
    const At at = AtName(folder, name);
    // linkat never replaces a name, so the new name is exclusively ours.
    int result = ::linkat(fd, "", at.fd, at.name.c_str(), AT_EMPTY_PATH);
    if (result != 0 && errno != EEXIST) {
      result = ::linkat(AT_FDCWD, viaProc.c_str(), at.fd, at.name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (result == 0) {
      ScratchFileAccess::Named(file, JoinPath(folder.path, name));
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
#else
  (void)folder;
  (void)prefix;
  return EINVAL;  // every scratch file has a name where there are no unnamed ones
#endif
}

SystemError ReplaceWithScratch(ScratchFile& file, const std::string& target) {
  return ReplaceWithScratch(file, FolderRef(ParentFolder(target)), NameInPath(target));
}

SystemError ReplaceWithScratch(ScratchFile& file, const FolderRef& folder, const std::string& name) {
  // The instant between naming an unnamed file and renaming it is the only
  // one in which a kill can leave it behind; no interrupt comes in between.
  UninterruptedSection section;
  if (const SystemError error = NameScratch(file, folder, kScratchPrefix)) return error;
  const At from = AtName(folder, NameInPath(file.name()));
  const At to = AtName(folder, name);
  if (::renameat(from.fd, from.name.c_str(), to.fd, to.name.c_str()) != 0) return errno;
  ScratchFileAccess::Disown(file);
  return 0;
}

SystemError GiveScratchName(ScratchFile& file, const std::string& path) {
  return GiveScratchName(file, FolderRef(ParentFolder(path)), NameInPath(path));
}

SystemError GiveScratchName(ScratchFile& file, const FolderRef& folder, const std::string& name) {
  if (::fchmod(Fd(file), 0666 & ~CreationMask()) != 0) return errno;
  const At to = AtName(folder, name);
  // A name given and the scratch name taken back without an interrupt in
  // between.
  UninterruptedSection section;
  if (file.name().empty()) {
#ifdef O_TMPFILE
    // linkat never replaces a name nor follows a link planted at it.
    const int fd = Fd(file);
    int result = ::linkat(fd, "", to.fd, to.name.c_str(), AT_EMPTY_PATH);
    if (result != 0 && errno != EEXIST) {
      result = ::linkat(AT_FDCWD, ThroughProc(fd).c_str(), to.fd, to.name.c_str(), AT_SYMLINK_FOLLOW);
    }
    return result == 0 ? 0 : errno;
#else
    return EINVAL;  // every scratch file has a name where there are no unnamed ones
#endif
  }
  // A named scratch file gets a second name, exclusively, and loses its own.
  const At from = AtName(folder, NameInPath(file.name()));
  int result = ::linkat(from.fd, from.name.c_str(), to.fd, to.name.c_str(), 0);
#ifdef RENAME_NOREPLACE
  if (result != 0 && (errno == EPERM || errno == EOPNOTSUPP)) {
    // A file system without hard links may still rename without replacing.
    if (::renameat2(from.fd, from.name.c_str(), to.fd, to.name.c_str(), RENAME_NOREPLACE) == 0) {
      ScratchFileAccess::Disown(file);
      return 0;
    }
  }
#endif
  if (result != 0) return errno;
  ScratchFileAccess::Disown(file);
  ::unlinkat(from.fd, from.name.c_str(), 0);
  return 0;
}

bool IsNameTaken(SystemError error) { return error == EEXIST; }

SystemError SyncFolder(const FolderRef& folder) {
  const At here = AtFolder(folder);
  const int fd = ::openat(here.fd, here.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  SystemError error = 0;
  // Some file systems cannot flush a folder; their names are then as safe
  // as they can be made.
  if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
  ::close(fd);
  return error;
}

}  // namespace dideroz
