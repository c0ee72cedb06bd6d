// POSIX implementation of the calls that differ between operating systems.
#include "core/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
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

void RemoveFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::unlink(path.c_str());
}

void RemoveFileQuietly(const FolderRef& folder, const std::string& name) noexcept {
  if (name.empty()) return;
  if (folder.handle >= 0) {
    ::unlinkat(static_cast<int>(folder.handle), name.c_str(), 0);
  } else {
    RemoveFileQuietly(folder.path.empty() || folder.path.back() == '/' ? folder.path + name
                                                                       : folder.path + '/' + name);
  }
}

namespace {

// Runs `call` on a path's folder and last part: AT_FDCWD and the whole path
// where the system takes it, else the folder opened part by part (paths past
// PATH_MAX). Throws FileError when that folder cannot be opened.
template <typename Call>
int AtPath(const std::string& path, Call call) {
  if (path.size() < PATH_MAX) return call(AT_FDCWD, path.c_str());
  FolderHandle folder;
  OpenFolder(ParentFolder(path), folder);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return call(static_cast<int>(folder.ref().handle), name.c_str());
}

}  // namespace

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
  return (info.st_mode & S_IWUSR) == 0;
}

void ClearReadOnlyMark(const std::string& path) {
  const int result = AtPath(path, [](int at, const char* name) {
    struct stat info {};
    if (::fstatat(at, name, &info, 0) != 0) return -1;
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

// The last part of a path.
std::string NameInPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int FolderFd(const FolderRef& folder) {
  return folder.handle >= 0 ? static_cast<int>(folder.handle) : AT_FDCWD;
}

// A name for the *at calls: relative to the folder's descriptor where there
// is one, else the whole path.
struct At {
  int fd;
  std::string name;
};
At AtName(const FolderRef& folder, const std::string& name) {
  if (folder.handle >= 0) return At{static_cast<int>(folder.handle), name};
  return At{AT_FDCWD, JoinPath(folder.path, name)};
}
At AtFolder(const FolderRef& folder) {
  if (folder.handle >= 0) return At{static_cast<int>(folder.handle), "."};
  return At{AT_FDCWD, folder.path.empty() ? std::string(".") : folder.path};
}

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

std::atomic<int> gLockWaitMilliseconds{10000};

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
      std::chrono::steady_clock::now() + std::chrono::milliseconds(gLockWaitMilliseconds.load());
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

// ---- Folders and textures held open ----

struct FolderHandleAccess {
  static void Set(FolderHandle& folder, int fd, std::string path) {
    folder = FolderHandle();
    folder.handle_ = fd;
    folder.path_ = std::move(path);
    folder.open_ = true;
  }
};

struct TextureHandleAccess {
  static int Fd(const TextureHandle& texture) { return static_cast<int>(texture.file_); }
  static bool Writable(const TextureHandle& texture) { return texture.writable_; }
  // Takes `fd` (open for writing) in place of the texture's descriptor.
  static void Reopen(TextureHandle& texture, int fd) {
    ::close(static_cast<int>(texture.file_));
    texture.file_ = fd;
    texture.writable_ = true;
  }
  static std::uint64_t (&Stamp(TextureHandle& texture))[5] { return texture.stamp_; }
  static const std::uint64_t (&Stamp(const TextureHandle& texture))[5] { return texture.stamp_; }
  static void Set(TextureHandle& texture, int fd, FolderHandle folder, std::string name,
                  bool writable, const struct stat& info) {
    texture = TextureHandle();
    texture.file_ = fd;
    texture.folder_ = std::move(folder);
    texture.name_ = std::move(name);
    texture.writable_ = writable;
    texture.length_ = static_cast<std::uint64_t>(info.st_size);
    TakeStamp(info, texture.stamp_);
  }
};

FolderHandle::~FolderHandle() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

TextureHandle::~TextureHandle() {
  // Closing the descriptor releases the lock.
  if (file_ != -1) ::close(static_cast<int>(file_));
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
  DIR* opened = ::fdopendir(fd);
  if (opened == nullptr) {
    const int error = errno;
    ::close(fd);
    throw FileError(folder.path(), Reason(error));
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry listed{name, FolderEntry::Kind::Other};
    // The entry's own type, where the folder tells it, saves a look.
    if (entry->d_type == DT_DIR || entry->d_type == DT_REG) {
      listed.kind = entry->d_type == DT_DIR ? FolderEntry::Kind::Folder : FolderEntry::Kind::File;
      entries.push_back(std::move(listed));
      continue;
    }
    struct stat own {};
    if (::fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      listed.kind = FolderEntry::Kind::File;  // gone or unreadable: the opener says why
    } else if (S_ISDIR(own.st_mode)) {
      listed.kind = FolderEntry::Kind::Folder;
    } else if (S_ISREG(own.st_mode)) {
      listed.kind = FolderEntry::Kind::File;
    } else if (S_ISLNK(own.st_mode)) {
      listed.link = true;
      struct stat target {};
      if (::fstatat(fd, name.c_str(), &target, 0) != 0 || S_ISREG(target.st_mode)) {
        listed.kind = FolderEntry::Kind::File;
      }
    }
    entries.push_back(std::move(listed));
  }
  if (errno != 0) ThrowErrno(folder.path());
  return entries;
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
      throw FileError(path, "it was replaced again and again while it was opened");
    }
    if (::fstat(fd, &info) != 0) ThrowErrno(path);
    const int kept = fd;
    opened.Release();
    TextureHandleAccess::Set(texture, kept, std::move(folder), name, writable, info);
    return;
  }
}

namespace {

// Reads up to bytes.size() bytes at `offset`; fewer only at the end.
SystemError ReadFullyAt(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes,
                        std::size_t& got) {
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

}  // namespace

SystemError ReadTextureAt(const TextureHandle& texture, std::uint64_t offset,
                          std::span<std::uint8_t> bytes, std::size_t& got) {
  return ReadFullyAt(TextureHandleAccess::Fd(texture), offset, bytes, got);
}

void CheckTextureUnchanged(const TextureHandle& texture, const std::string& path) {
  struct stat now {};
  if (::fstatat(FolderFd(texture.folder().ref()), texture.name().c_str(), &now,
                AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameStamp(now, TextureHandleAccess::Stamp(texture))) {
    throw FileError(path, "it was replaced or changed while it was being rebuilt");
  }
}

bool IsMarkedReadOnly(const TextureHandle& texture, const std::string& path) {
  struct stat info {};
  if (::fstat(TextureHandleAccess::Fd(texture), &info) != 0) ThrowErrno(path);
  return (info.st_mode & S_IWUSR) == 0;
}

void ClearReadOnlyMark(TextureHandle& texture, const std::string& path) {
  const int fd = TextureHandleAccess::Fd(texture);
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
    throw FileError(path, "it was replaced or changed while it was being rebuilt");
  }
  ::fcntl(writable, F_SETFL, ::fcntl(writable, F_GETFL) & ~O_NONBLOCK);
  TextureHandleAccess::Reopen(texture, writable);
  opened.Release();
  if (!LockTexture(writable, true)) throw FileError(path, kHeldByAnotherReason);
  if (::fstat(writable, &now) != 0 || !SameStamp(now, TextureHandleAccess::Stamp(texture))) {
    throw FileError(path, "it was replaced or changed while it was being rebuilt");
  }
}

void SetTextureLockWait(int milliseconds) { gLockWaitMilliseconds.store(milliseconds); }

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
  DIR* opened = ::fdopendir(listed);
  if (opened == nullptr) {
    ::close(listed);
    return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string boot;
    long pid = 0;
    if (!ParseScratchName(entry->d_name, boot, pid)) continue;
    // A process of this boot that still runs (or that belongs to someone
    // else, which kill cannot tell) keeps its file.
    const bool gone = boot != BootId() ||
                      (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (gone) dead.emplace_back(entry->d_name);
  }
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
  if (::fstat(TextureHandleAccess::Fd(texture), &info) != 0) return errno;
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
  if (gPreferUnnamed.load()) {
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
    fd = ::fcntl(TextureHandleAccess::Fd(texture), F_DUPFD_CLOEXEC, 0);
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
  return ReadFullyAt(ScratchFileAccess::Fd(file), offset, bytes, got);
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

SystemError NameScratch(ScratchFile& file, const FolderRef& folder, const std::string& prefix) {
  if (!file.name().empty()) return 0;
#ifdef O_TMPFILE
  const int fd = ScratchFileAccess::Fd(file);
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
  return GiveScratchName(file, FolderRef(ParentFolder(path)), NameInPath(path));
}

SystemError GiveScratchName(ScratchFile& file, const FolderRef& folder, const std::string& name) {
  if (::fchmod(ScratchFileAccess::Fd(file), 0666 & ~CreationMask()) != 0) return errno;
  const At to = AtName(folder, name);
  // A name given and the scratch name taken back without an interrupt in
  // between.
  UninterruptedSection section;
  if (file.name().empty()) {
#ifdef O_TMPFILE
    // linkat never replaces a name nor follows a link planted at it.
    const int fd = ScratchFileAccess::Fd(file);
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
      KeepOnInterrupt(ScratchFileAccess::Slot(file));
      ScratchFileAccess::Disown(file);
      return 0;
    }
  }
#endif
  if (result != 0) return errno;
  KeepOnInterrupt(ScratchFileAccess::Slot(file));
  ::unlinkat(from.fd, from.name.c_str(), 0);
  ScratchFileAccess::Disown(file);
  return 0;
}

bool IsNameTaken(SystemError error) { return error == EEXIST; }

bool KeepScratch(ScratchFile& file) {
  if (!KeepOnInterrupt(ScratchFileAccess::Slot(file))) return false;
  ScratchFileAccess::Forget(file);
  return true;
}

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

void PreferUnnamedFiles(bool prefer) { gPreferUnnamed.store(prefer); }

}  // namespace dideroz
