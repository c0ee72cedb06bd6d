// POSIX implementation of the calls that differ between operating systems.
#include "core/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "core/file_error.h"
#include "core/interrupt_slots.h"

extern char** environ;

namespace dideroz {

const char kPathSeparator = '/';

namespace {

// The signal mask the process had before its interrupt handling blocked
// the signals in every thread: the one the programs it starts get back.
sigset_t gMaskAtStart;
std::atomic<bool> gMaskSaved{false};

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
  if (::utimensat(AT_FDCWD, path.c_str(), both, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    throw FileError(path, Reason(errno));
  }
}

int UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  // A machine of more processors than the set can hold: the system's count.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

std::uint64_t AvailableMemoryBytes() {
  // MemAvailable counts the page cache that can be dropped, which free
  // memory alone does not.
  if (std::FILE* info = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info) != nullptr) {
      found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    }
    std::fclose(info);
    if (found) return static_cast<std::uint64_t>(kib) * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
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
  // The program gets the signal mask this one started with; should it not
  // start, this process goes on as it was.
  sigset_t current;
  if (gMaskSaved.load()) ::pthread_sigmask(SIG_SETMASK, &gMaskAtStart, &current);
  ::execv(program.c_str(), argv.data());
  const int error = errno;
  if (gMaskSaved.load()) ::pthread_sigmask(SIG_SETMASK, &current, nullptr);
  return Reason(error);
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// ---- Interrupts ----
//
// The design for a program of many threads: every thread blocks the
// interrupt signals (they inherit the mask of the thread that installs the
// handling, before any other exists), and one thread of its own waits for
// them with sigwait. On a signal it sets the stop, lets each uninterrupted
// section that has begun end (for a bounded time), lets no new one begin,
// removes the scratch names, and ends the process as the signal would have.
// Nothing of it runs in a signal handler, and no other thread names a file
// or starts a rewrite while the names are removed. Where that thread cannot
// be started (no memory for its stack), a handler does the same as well as
// a handler can: a section then blocks the signals in its own thread and
// the last one to close acts on a signal held back.

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long an interrupt waits for the sections that have begun: one is the
// naming of a file or the rewrite of one texture, which takes a fraction of
// a second on a sound disk. A section that hangs (a dead network mount)
// must not keep the process alive against the user's will.
constexpr int kSectionWaitMilliseconds = 10000;

InterruptSlots<char, PATH_MAX> gInterruptSlots;
InterruptNote gInterruptNote;

std::atomic<int> gSections{0};        // outermost uninterrupted sections open in any thread
std::atomic<bool> gStopping{false};   // an interrupt is ending the process
std::atomic<bool> gWaiterRuns{false};  // the waiting thread handles the interrupts
std::atomic<int> gDeferredSignal{0};  // held back by a section (handler only)
std::atomic<bool> gPreferUnnamed{true};

// The sections this thread has open, the outermost one counting for all.
thread_local int tSectionDepth = 0;

// The signals handled.
sigset_t gHandledSignals;

// The slot that now holds `name`, or -1 when it cannot be held.
int RemoveOnInterrupt(const std::string& name) { return gInterruptSlots.Arm(name); }

// Takes a name back from the table; false when the handler has taken it.
bool KeepOnInterrupt(int slot) { return gInterruptSlots.Disarm(slot); }

// Removes every armed name, then ends the process as the signal would have:
// the default action again, and the signal raised once more. Uses only
// async-signal-safe calls.
[[noreturn]] void EndWithSignal(int signalNumber) {
  gInterruptSlots.RemoveAll([](const char* name) { ::unlink(name); });
  const std::string_view note = gInterruptNote.Get();
  for (std::size_t done = 0; done < note.size();) {
    const ssize_t written = ::write(STDERR_FILENO, note.data() + done, note.size() - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signalNumber, &standard, nullptr);
  // Blocked in this thread (the waiting thread, the handler or a section):
  // raised for this thread, it ends the process the moment it is let
  // through.
  ::pthread_kill(::pthread_self(), signalNumber);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signalNumber);
}

void* WaitForInterrupts(void*) {
  int signalNumber = 0;
  while (::sigwait(&gHandledSignals, &signalNumber) != 0) {
  }
  // The store comes before the look at the sections, and a section's start
  // raises their count before it looks at the stop, so one of the two
  // always sees the other: no section begins unseen.
  gStopping.store(true);
  const timespec step{0, 1000000};
  for (int waited = 0; gSections.load() != 0 && waited < kSectionWaitMilliseconds; ++waited) {
    ::nanosleep(&step, nullptr);
  }
  EndWithSignal(signalNumber);
}

void OnInterrupt(int signalNumber) {
  const int savedErrno = errno;
  // Held back while a section is open in another thread (this thread's own
  // sections block the signal); the last section to close acts on it. The
  // store comes before the look at the sections, and the section's close
  // lowers its count before it looks for a held signal, so one of the two
  // always sees the other.
  gDeferredSignal.store(signalNumber);
  if (gSections.load() == 0) {
    const int pending = gDeferredSignal.exchange(0);
    if (pending != 0) EndWithSignal(pending);
  }
  errno = savedErrno;
}

// A child process starts with the mask the process had before the handling
// was installed: the signals it is to see are not blocked in it.
void RestoreMaskInChild() { ::pthread_sigmask(SIG_SETMASK, &gMaskAtStart, nullptr); }

// The signals not ignored at start; a signal ignored then (nohup, a
// background job) stays ignored.
sigset_t SignalsToHandle() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kInterruptSignals) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signalNumber);
  }
  return set;
}

bool StartWaitingThread() {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  // It needs little stack, and takes little of an address space that may
  // be limited.
  ::pthread_attr_setstacksize(&attributes,
                              std::max(static_cast<std::size_t>(PTHREAD_STACK_MIN), std::size_t{256 * 1024}));
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, &attributes, &WaitForInterrupts, nullptr) == 0;
  ::pthread_attr_destroy(&attributes);
  return started;
}

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kInterruptSignals) sigaddset(&set, signalNumber);
  return set;
}

void InstallHandler(const sigset_t& handled) {
  for (const int signalNumber : kInterruptSignals) {
    if (sigismember(&handled, signalNumber) != 1) continue;
    struct sigaction handling {};
    handling.sa_handler = &OnInterrupt;
    handling.sa_mask = InterruptSignals();
    handling.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &handling, nullptr);
  }
}

}  // namespace

void InstallInterruptCleanup() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  gHandledSignals = SignalsToHandle();
  ::pthread_sigmask(SIG_BLOCK, &gHandledSignals, &gMaskAtStart);
  if (StartWaitingThread()) {
    gMaskSaved.store(true);
    gWaiterRuns.store(true);
    ::pthread_atfork(nullptr, nullptr, &RestoreMaskInChild);
    return;
  }
  ::pthread_sigmask(SIG_SETMASK, &gMaskAtStart, nullptr);
  InstallHandler(gHandledSignals);
}

bool InterruptRequested() { return gStopping.load(); }

void SetInterruptNote(std::string_view note) { gInterruptNote.Set(note); }

void ReportClosedOutputAsError() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool IsClosedOutput(int error) { return error == EPIPE; }

UninterruptedSection::UninterruptedSection() {
  static_assert(sizeof(saved_) >= sizeof(sigset_t));
  if (tSectionDepth++ > 0) return;
  if (!gWaiterRuns.load()) {
    const sigset_t block = InterruptSignals();
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &block, &saved);
    std::memcpy(saved_, &saved, sizeof saved);
  }
  gSections.fetch_add(1);
  if (gStopping.load()) {
    // The process is ending: this section never begins, and this thread
    // waits for the end with it.
    gSections.fetch_sub(1);
    for (;;) ::pause();
  }
}

UninterruptedSection::~UninterruptedSection() {
  if (--tSectionDepth > 0) return;
  if (gWaiterRuns.load()) {
    gSections.fetch_sub(1);
    return;
  }
  if (gSections.fetch_sub(1) == 1) {
    const int pending = gDeferredSignal.exchange(0);
    if (pending != 0) EndWithSignal(pending);
  }
  sigset_t saved;
  std::memcpy(&saved, saved_, sizeof saved);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// ---- The primitives under AtomicReplacement ----

struct ScratchFileAccess {
  static int Fd(const ScratchFile& file) { return static_cast<int>(file.handle_); }
  static void Open(ScratchFile& file, int fd, std::string name, bool removeName) {
    file = ScratchFile();
    file.handle_ = fd;
    file.removeName_ = removeName;
    if (!name.empty()) file.interruptSlot_ = removeName ? RemoveOnInterrupt(name) : -1;
    file.name_ = std::move(name);
  }
  static void Named(ScratchFile& file, std::string name) {
    file.interruptSlot_ = RemoveOnInterrupt(name);
    file.name_ = std::move(name);
    file.removeName_ = true;
  }
  static void Forget(ScratchFile& file) {
    file.interruptSlot_ = -1;
    file.removeName_ = false;
  }
  // The file's name now belongs to the file it replaced.
  static void Disown(ScratchFile& file) {
    Forget(file);
    file.name_.clear();
  }
  static int& Slot(ScratchFile& file) { return file.interruptSlot_; }
};

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + '/' + name;
}

#ifdef O_TMPFILE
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

std::string ThroughProc(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

}  // namespace

ScratchFile::~ScratchFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  if (removeName_ && !name_.empty()) {
    UninterruptedSection section;
    if (KeepOnInterrupt(interruptSlot_)) ::unlink(name_.c_str());
  }
}

std::string SystemReason(SystemError error) { return Reason(error); }

bool IsRefusal(SystemError error) { return error == EACCES || error == EPERM || error == EROFS; }

SystemError InspectFileToReplace(const std::string& path, FileToReplace& facts) {
  facts = FileToReplace();
  struct stat linkInfo {};
  if (::lstat(path.c_str(), &linkInfo) != 0) return errno;
  facts.file = path;
  if (S_ISLNK(linkInfo.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return errno;
    facts.file = resolved.get();
  }
  struct stat info {};
  if (::stat(facts.file.c_str(), &info) != 0) return errno;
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
  } else if (::faccessat(AT_FDCWD, facts.file.c_str(), W_OK, AT_EACCESS) != 0) {
    facts.writeRefusal = errno;
  }
  return 0;
}

SystemError CreateScratchFile(const std::string& folder, const std::string& prefix,
                              ScratchFile& file) {
  file = ScratchFile();
#ifdef O_TMPFILE
  if (gPreferUnnamed.load()) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
  const std::string pattern = JoinPath(folder, prefix + "XXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // Created and entered in the table without an interrupt in between.
  UninterruptedSection section;
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return errno;
  ScratchFileAccess::Open(file, fd, std::string(buffer.data()), true);
  return 0;
}

SystemError OpenToRewrite(const FileToReplace& facts, ScratchFile& file) {
  file = ScratchFile();
  const int fd = ::open(facts.file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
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
  ScratchFileAccess::Open(file, fd, std::string(), false);
  return 0;
}

SystemError KeepOwnerAndMode(ScratchFile& file, const FileToReplace& facts) {
  const int fd = ScratchFileAccess::Fd(file);
  // The owner first: a change of owner may clear set-id bits.
  if (::fchown(fd, facts.owner, facts.group) != 0) return errno;
  if (::fchmod(fd, facts.mode) != 0) return errno;
  return 0;
}

SystemError WriteAt(ScratchFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const int fd = ScratchFileAccess::Fd(file);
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
  const int fd = ScratchFileAccess::Fd(file);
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

SystemError SetLength(ScratchFile& file, std::uint64_t length) {
  if (::ftruncate(ScratchFileAccess::Fd(file), static_cast<off_t>(length)) != 0) return errno;
  return 0;
}

void StartWriteBack(ScratchFile& file, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  ::sync_file_range(ScratchFileAccess::Fd(file), static_cast<off_t>(offset),
                    static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

SystemError SyncData(ScratchFile& file) {
  if (::fdatasync(ScratchFileAccess::Fd(file)) != 0) return errno;
  return 0;
}

SystemError NameScratch(ScratchFile& file, const std::string& folder, const std::string& prefix) {
  if (!file.name().empty()) return 0;
#ifdef O_TMPFILE
  const int fd = ScratchFileAccess::Fd(file);
  const std::string viaProc = ThroughProc(fd);
  // Named and entered in the table without an interrupt in between.
  UninterruptedSection section;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = JoinPath(folder, prefix + RandomSuffix());
    // linkat never replaces a name, so the new name is exclusively ours.
    int result = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    if (result != 0 && errno != EEXIST) {
      result = ::linkat(AT_FDCWD, viaProc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (result == 0) {
      ScratchFileAccess::Named(file, name);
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
  // The instant between naming an unnamed file and renaming it is the only
  // one in which a kill can leave it behind; no interrupt comes in between.
  UninterruptedSection section;
  if (const SystemError error = NameScratch(file, ParentFolder(target), ".zlp")) return error;
  if (::rename(file.name().c_str(), target.c_str()) != 0) return errno;
  KeepOnInterrupt(ScratchFileAccess::Slot(file));
  ScratchFileAccess::Disown(file);
  return 0;
}

namespace {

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

SystemError GiveScratchName(ScratchFile& file, const std::string& path) {
  if (::fchmod(ScratchFileAccess::Fd(file), 0666 & ~CreationMask()) != 0) return errno;
  // A name given and the scratch name taken back without an interrupt in
  // between.
  UninterruptedSection section;
  if (file.name().empty()) {
#ifdef O_TMPFILE
    // linkat never replaces a name nor follows a link planted at it.
    const int fd = ScratchFileAccess::Fd(file);
    int result = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    if (result != 0 && errno != EEXIST) {
      result = ::linkat(AT_FDCWD, ThroughProc(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    }
    return result == 0 ? 0 : errno;
#else
    return EINVAL;  // every scratch file has a name where there are no unnamed ones
#endif
  }
  // A named scratch file gets a second name, exclusively, and loses its own.
  int result = ::link(file.name().c_str(), path.c_str());
#ifdef RENAME_NOREPLACE
  if (result != 0 && (errno == EPERM || errno == EOPNOTSUPP)) {
    // A file system without hard links may still rename without replacing.
    if (::renameat2(AT_FDCWD, file.name().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      KeepOnInterrupt(ScratchFileAccess::Slot(file));
      ScratchFileAccess::Disown(file);
      return 0;
    }
  }
#endif
  if (result != 0) return errno;
  KeepOnInterrupt(ScratchFileAccess::Slot(file));
  ::unlink(file.name().c_str());
  ScratchFileAccess::Disown(file);
  return 0;
}

bool IsNameTaken(SystemError error) { return error == EEXIST; }

bool KeepScratch(ScratchFile& file) {
  if (!KeepOnInterrupt(ScratchFileAccess::Slot(file))) return false;
  ScratchFileAccess::Forget(file);
  return true;
}

SystemError SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  SystemError error = 0;
  // Some file systems cannot flush a folder; their names are then as safe
  // as they can be made.
  if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
  ::close(fd);
  return error;
}

void PreferUnnamedFiles(bool prefer) { gPreferUnnamed.store(prefer); }

}  // namespace dideroz
