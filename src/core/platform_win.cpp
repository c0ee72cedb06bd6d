// Windows implementation of the calls that differ between operating systems.
// Paths arrive in UTF-8 and are converted to UTF-16 at every call into the
// system; texts coming back are converted to UTF-8.
#define _CRT_RAND_S  // rand_s, for names nobody can guess
#include "core/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/file_error.h"
#include "core/interrupt_slots.h"

namespace dideroz {

const char kPathSeparator = '\\';

namespace {

// INVALID_HANDLE_VALUE without the C-style cast of its macro.
const HANDLE kNoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// Below this length a path works without the long form everywhere (the old
// limit of 260 less room for a file name that a folder call may append).
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

// The attributes a file may be given with SetFileAttributesW.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
    FILE_ATTRIBUTE_TEMPORARY;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void ThrowLastError(const std::string& path) {
  throw FileError(path, SystemErrorText(::GetLastError()));
}

// Closes a handle on every path.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != kNoHandle && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = kNoHandle;
    return handle;
  }
  // Closes now and reports a failed close to the caller.
  bool Close() { return ::CloseHandle(release()) != 0; }

 private:
  HANDLE handle_;
};

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD flags = 0) {
  return ::CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

void WriteAll(HANDLE file, std::span<const std::uint8_t> bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (::WriteFile(file, bytes.data() + done, piece, &written, nullptr) == 0) {
      ThrowLastError(path);
    }
    done += written;
  }
}

// A new file with a unique name in `folder`, created exclusively, open for
// writing; `name` gets its path.
HANDLE CreateUniqueHandle(const std::string& folder, const std::string& prefix,
                          DWORD attributes, std::string& name) {
  std::string base = folder;
  if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
  base += prefix;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned int random = 0;
    if (::rand_s(&random) != 0) random = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", random);
    name = base + digits + ".tmp";
    const HANDLE file = ::CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, attributes, nullptr);
    if (file != kNoHandle) return file;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      throw FileError(base + "XXXXXXXX.tmp", SystemErrorText(error));
    }
  }
  throw FileError(base + "XXXXXXXX.tmp", SystemErrorText(ERROR_FILE_EXISTS));
}

DWORD LastError() { return ::GetLastError(); }

// The file that a path finally names, through any symbolic links, so that
// replacing it keeps the links in place; the system's error code, or 0. Only
// a symbolic link is followed: any other kind of reparse point (a cloud
// placeholder, say) is an ordinary file.
DWORD ResolveTargetQuietly(const std::string& path, std::string& file) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  file = path;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  {
    Handle link(OpenExisting(path, FILE_READ_ATTRIBUTES,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
    if (!link.valid()) return LastError();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) == 0) {
      return LastError();
    }
    if (tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) return 0;
  }
  Handle target(OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!target.valid()) return LastError();
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(target.get(), final.data(),
                                                     static_cast<DWORD>(final.size()), 0);
    if (length == 0) return LastError();
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length + 1);
  }
  // The system answers in the long form; a path short enough is told to the
  // user without it (WidePath adds it back where it is needed).
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    final = L"\\\\" + final.substr(8);
  } else if (final.rfind(L"\\\\?\\", 0) == 0 && final.size() >= 6 && final[5] == L':') {
    final = final.substr(4);
  }
  file = Utf8FromWide(final);
  return 0;
}

std::string ResolveTarget(const std::string& path) {
  std::string file;
  if (const DWORD error = ResolveTargetQuietly(path, file)) {
    throw FileError(path, SystemErrorText(error));
  }
  return file;
}

// The attributes of the file a path finally names.
BY_HANDLE_FILE_INFORMATION InformationOf(const std::string& path) {
  Handle file(OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) ThrowLastError(path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file.get(), &information) == 0) ThrowLastError(path);
  return information;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw FileError(std::string(text.substr(0, 64)), "too long");
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX / 3) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring WidePath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  // Already in the long form or a device name: the system takes it as it is.
  if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
    return wide;
  }
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (full.size() < kShortPathLimit) return wide;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

std::string SystemErrorText(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = Utf8FromWide(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(error);
  return text;
}

std::string RawCommandLine() {
  const wchar_t* line = ::GetCommandLineW();
  return line == nullptr ? std::string() : Utf8FromWide(line);
}

std::string TempDirectory() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return ".";
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length + 1);
  }
  // "C:\" keeps its separator: without it, it would mean the drive's current folder.
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Utf8FromWide(folder);
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) {
  std::string name;
  Handle file(CreateUniqueHandle(folder, prefix, FILE_ATTRIBUTE_NORMAL, name));
  if (!file.Close()) ThrowLastError(name);
  return name;
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // CREATE_NEW fails on any existing name, a link (even a dangling one) included.
  Handle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) ThrowLastError(path);
  WriteAll(file.get(), bytes, path);
  if (!file.Close()) ThrowLastError(path);
}

void RemoveFileQuietly(const FolderRef& folder, const std::string& name) noexcept {
  if (name.empty()) return;
  const std::string& start = folder.path;
  RemoveFileQuietly(start.empty() || start.back() == '\\' || start.back() == '/' ? start + name
                                                                                 : start + '\\' + name);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (path.empty()) return;
  try {
    ::DeleteFileW(WidePath(path).c_str());
  } catch (...) {
    // A path that cannot even be converted names no file of ours.
  }
}

bool IsRegularFile(const std::string& path) {
  Handle file(OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileType(file.get()) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file.get(), &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsMarkedReadOnly(const std::string& path) {
  return (InformationOf(path).dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void ClearReadOnlyMark(const std::string& path) {
  const std::wstring target = WidePath(ResolveTarget(path));
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError(path);
  const DWORD cleared = attributes & kSettableAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (::SetFileAttributesW(target.c_str(), cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared) == 0) {
    ThrowLastError(path);
  }
}

namespace {

// FILETIME counts 100 ns units from 1601; FileTimes counts from 1970.
constexpr std::int64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kEpochDifference = 11'644'473'600;

void ToParts(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds) {
  const std::int64_t units =
      static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  seconds = units / kUnitsPerSecond - kEpochDifference;
  nanoseconds = units % kUnitsPerSecond * 100;
}

FILETIME FromParts(std::int64_t seconds, std::int64_t nanoseconds) {
  const auto units = static_cast<std::uint64_t>((seconds + kEpochDifference) * kUnitsPerSecond + nanoseconds / 100);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return time;
}

}  // namespace

FileTimes ReadFileTimes(const std::string& path) {
  const BY_HANDLE_FILE_INFORMATION information = InformationOf(path);
  FileTimes times;
  ToParts(information.ftLastAccessTime, times.accessSeconds, times.accessNanoseconds);
  ToParts(information.ftLastWriteTime, times.modifySeconds, times.modifyNanoseconds);
  return times;
}

void WriteFileTimes(const std::string& path, const FileTimes& times, bool followLink) {
  Handle file(OpenExisting(path, FILE_WRITE_ATTRIBUTES,
                           FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT)));
  if (!file.valid()) ThrowLastError(path);
  const FILETIME access = FromParts(times.accessSeconds, times.accessNanoseconds);
  const FILETIME modify = FromParts(times.modifySeconds, times.modifyNanoseconds);
  if (::SetFileTime(file.get(), nullptr, &access, &modify) == 0) ThrowLastError(path);
}

int UsableProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return std::popcount(static_cast<std::uint64_t>(process));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors == 0 ? 1 : static_cast<int>(info.dwNumberOfProcessors);
}

std::uint64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (::GlobalMemoryStatusEx(&status) == 0) return 0;
  return static_cast<std::uint64_t>(status.ullAvailPhys);
}

std::vector<std::pair<std::string, std::string>> EnvironmentEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::string text = Utf8FromWide(entry);
    // The name is never empty: a leading "=" belongs to it.
    const std::size_t equals = text.find('=', 1);
    if (equals == std::string::npos) {
      entries.emplace_back(text, std::string());
    } else {
      entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const std::wstring wideName = WideFromUtf8(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return Utf8FromWide(value);
    }
    value.resize(length);
  }
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(::_fileno(stdin)), &mode) != 0;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(::_fileno(stderr)), &mode) != 0;
}

std::optional<std::string> OwnExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return Utf8FromWide(path);
    }
    path.resize(path.size() * 2);
  }
}

namespace {

// One argument as the C runtime of the started program reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');  // before the closing quote
  line += L'"';
}

}  // namespace

std::string ReplaceProcessWith(const std::string& program,
                               const std::vector<std::string>& arguments) {
  // Windows cannot replace a process: the program runs as a child that
  // takes over this one's console and standard streams, and its status
  // becomes this process's own.
  std::wstring line;
  AppendQuoted(line, WideFromUtf8(program));
  for (const std::string& argument : arguments) {
    line += L' ';
    AppendQuoted(line, WideFromUtf8(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (::CreateProcessW(WidePath(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &child) == 0) {
    return SystemErrorText(::GetLastError());
  }
  ::CloseHandle(child.hThread);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hProcess);
  std::fflush(stdout);
  std::fflush(stderr);
  ::ExitProcess(status);
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
  // The root of a drive or of the current drive keeps its separator.
  if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}


// ---- Interrupts ----

namespace {

// The status of a process ended by Ctrl+C (STATUS_CONTROL_C_EXIT), which
// the console's own handling gives too.
constexpr DWORD kInterruptedStatus = 0xC000013A;

// The console's handler runs on a thread of its own while the process goes
// on; the table needs neither an allocation nor a lock there.
InterruptSlots<wchar_t, 4096> gInterruptSlots;
InterruptNote gInterruptNote;

std::atomic<int> gSections{0};        // outermost uninterrupted sections open in any thread
std::atomic<bool> gStopping{false};   // an interrupt is ending the process
// The sections this thread has open, the outermost one counting for all.
thread_local int tSectionDepth = 0;

// How long an interrupt waits for the sections that have begun: one is the
// naming of a file or the rewrite of one texture, a fraction of a second on
// a sound disk; one that hangs must not keep the process alive.
constexpr DWORD kSectionWaitMilliseconds = 10000;
std::atomic<bool> gPreferUnnamed{true};
std::atomic<bool> gInterruptsHandled{false};

// The slot that now holds `name`, or -1 when it cannot be held.
int RemoveOnInterrupt(const std::string& name) {
  std::wstring wide;
  try {
    wide = WidePath(name);
  } catch (...) {
    return -1;
  }
  return gInterruptSlots.Arm(wide);
}

// Takes a name back from the table; false when the handler has taken it.
bool KeepOnInterrupt(int slot) { return gInterruptSlots.Disarm(slot); }

// Removes every armed name, then ends the process at once, as an interrupt
// does: no clean-up of the program's own runs on the way out. A file still
// open goes when the process's handles close, a moment later.
[[noreturn]] void EndWithInterrupt() {
  gInterruptSlots.RemoveAll([](const wchar_t* name) { ::DeleteFileW(name); });
  const std::string_view note = gInterruptNote.Get();
  if (!note.empty()) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), note.data(), static_cast<DWORD>(note.size()), &written, nullptr);
  }
  ::TerminateProcess(::GetCurrentProcess(), kInterruptedStatus);
  ::ExitProcess(kInterruptedStatus);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // The handler runs on a thread of the console's own: it sets the stop,
  // lets each section that has begun end, lets no new one begin, and only
  // then removes the names, so no other thread names a file or starts a
  // rewrite meanwhile. The store comes before the look at the sections, and
  // a section's start raises their count before it looks at the stop, so
  // one of the two always sees the other. For a closing console the system
  // ends the process when the handler returns, so it never does.
  if (gStopping.exchange(true)) {
    for (;;) ::Sleep(INFINITE);  // a second event: the first one ends the process
  }
  for (DWORD waited = 0; gSections.load() != 0 && waited < kSectionWaitMilliseconds; ++waited) {
    ::Sleep(1);
  }
  EndWithInterrupt();
}

}  // namespace

void SetInterruptNote(std::string_view note) { gInterruptNote.Set(note); }

void InstallInterruptCleanup() {
  if (gInterruptsHandled.exchange(true)) return;
  // A process started with Ctrl+C ignored (as a job started in a new
  // process group is) never sees it: the system does not call handlers then.
  ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

bool InterruptRequested() { return gStopping.load(); }

// Windows has no such signal: the write fails already.
void ReportClosedOutputAsError() {}

bool IsClosedOutput(int error) { return error == EPIPE; }

UninterruptedSection::UninterruptedSection() {
  // The console's handler runs on another thread: no mask to set here, the
  // count of open sections holds the interrupt back.
  if (tSectionDepth++ > 0) return;
  gSections.fetch_add(1);
  if (gStopping.load()) {
    // The process is ending: this section never begins, and this thread
    // waits for the end with it.
    gSections.fetch_sub(1);
    for (;;) ::Sleep(INFINITE);
  }
}

UninterruptedSection::~UninterruptedSection() {
  if (--tSectionDepth > 0) return;
  gSections.fetch_sub(1);
}

// ---- Folders and textures held open ----

namespace {

// The last part of a path, after either separator.
std::string LastPart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '\\' || folder.back() == '/' ? folder + name : folder + '\\' + name;
}

std::atomic<int> gLockWaitMilliseconds{10000};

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
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(gLockWaitMilliseconds.load());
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

struct FolderHandleAccess {
  static void Set(FolderHandle& folder, HANDLE handle, std::string path) {
    folder = FolderHandle();
    folder.handle_ = reinterpret_cast<std::intptr_t>(handle);
    folder.path_ = std::move(path);
    folder.open_ = true;
  }
};

namespace {

// Opens a folder to hold it: shared with others for reading and writing but
// not for renaming or removing, so that nobody puts a link in its place (or
// in a folder above it) while this program works in it. Where another
// program already holds it in a way that forbids that, it is held as others
// allow. With `ownEntry`, a link at the name is opened as the link itself.
HANDLE HoldFolder(const std::string& path, bool ownEntry, FILE_ATTRIBUTE_TAG_INFO& tag) {
  const std::wstring wide = WidePath(path);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ownEntry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE folder = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
  if (folder == kNoHandle && LastError() == ERROR_SHARING_VIOLATION) {
    folder = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                           nullptr);
  }
  if (folder == kNoHandle) ThrowLastError(path);
  if (::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
    const DWORD error = LastError();
    ::CloseHandle(folder);
    throw FileError(path, SystemErrorText(error));
  }
  return folder;
}

}  // namespace

struct TextureHandleAccess {
  static HANDLE Get(const TextureHandle& texture) { return reinterpret_cast<HANDLE>(texture.file_); }
  static std::uint64_t (&Stamp(TextureHandle& texture))[5] { return texture.stamp_; }
  static const std::uint64_t (&Stamp(const TextureHandle& texture))[5] { return texture.stamp_; }
  static void Set(TextureHandle& texture, HANDLE file, FolderHandle folder, std::string name,
                  const std::uint64_t (&stamp)[5]) {
    texture = TextureHandle();
    texture.file_ = reinterpret_cast<std::intptr_t>(file);
    texture.folder_ = std::move(folder);
    texture.name_ = std::move(name);
    texture.length_ = stamp[2];
    std::copy(std::begin(stamp), std::end(stamp), std::begin(texture.stamp_));
  }
};

// The calls here go by a folder's path; its handle holds it in place.
FolderHandle::~FolderHandle() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

TextureHandle::~TextureHandle() {
  // Closing the handle releases the lock.
  if (file_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file_));
}

void OpenFolder(const std::string& path, FolderHandle& folder) {
  folder = FolderHandle();
  const std::string where = path.empty() ? std::string(".") : path;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const HANDLE held = HoldFolder(where, false, tag);
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(held);
    throw FileError(path, "not a folder");
  }
  FolderHandleAccess::Set(folder, held, where);
}

void OpenSubfolder(const FolderHandle& parent, const std::string& name, bool make,
                   FolderHandle& subfolder) {
  subfolder = FolderHandle();
  const std::string path = Joined(parent.path(), name);
  const std::wstring wide = WidePath(path);
  if (make && ::CreateDirectoryW(wide.c_str(), nullptr) == 0 && LastError() != ERROR_ALREADY_EXISTS) {
    ThrowLastError(path);
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const HANDLE held = HoldFolder(path, true, tag);
  const char* refusal = nullptr;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = "a link, which is not followed here";
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    refusal = "not a folder";
  }
  if (refusal != nullptr) {
    ::CloseHandle(held);
    throw FileError(path, refusal);
  }
  FolderHandleAccess::Set(subfolder, held, path);
}

std::vector<FolderEntry> ListFolder(const FolderHandle& folder) {
  // FindFirstFileExW on the long form lists the folder asked for at any
  // length (the C runtime's folder calls do not beyond the old limit).
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(WidePath(Joined(folder.path(), "*")).c_str(),
                                           FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<FolderEntry> entries;
  if (search == kNoHandle) {
    if (LastError() == ERROR_FILE_NOT_FOUND) return entries;
    ThrowLastError(folder.path());
  }
  struct SearchCloser {
    HANDLE search;
    ~SearchCloser() { ::FindClose(search); }
  } closer{search};
  do {
    const std::wstring wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    FolderEntry entry{Utf8FromWide(wide), FolderEntry::Kind::Other};
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link (or a junction) counts as what it leads to, and a folder
      // behind one is never entered.
      entry.link = true;
      const DWORD target = ::GetFileAttributesW(WidePath(Joined(folder.path(), entry.name)).c_str());
      if (target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        entry.kind = FolderEntry::Kind::File;
      }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = FolderEntry::Kind::Folder;
    } else {
      entry.kind = FolderEntry::Kind::File;
    }
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(search, &found) != 0);
  if (LastError() != ERROR_NO_MORE_FILES) ThrowLastError(folder.path());
  return entries;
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
        throw FileError(path, "it was replaced again and again while it was opened");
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
      throw FileError(path, "it was replaced again and again while it was opened");
    }
    FolderHandle folder;
    OpenFolder(ParentFolder(file), folder);
    TextureHandleAccess::Set(texture, opened.release(), std::move(folder), LastPart(file), stamp);
    return;
  }
}

namespace {

// Reads up to bytes.size() bytes at `offset`; fewer only at the end.
SystemError ReadFullyAt(HANDLE handle, std::uint64_t offset, std::span<std::uint8_t> bytes,
                        std::size_t& got) {
  got = 0;
  while (got < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 30));
    const std::uint64_t at = offset + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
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

}  // namespace

SystemError ReadTextureAt(const TextureHandle& texture, std::uint64_t offset,
                          std::span<std::uint8_t> bytes, std::size_t& got) {
  return ReadFullyAt(TextureHandleAccess::Get(texture), offset, bytes, got);
}

void CheckTextureUnchanged(const TextureHandle& texture, const std::string& path) {
  std::uint64_t now[5] = {};
  const auto& stamp = TextureHandleAccess::Stamp(texture);
  Handle named(OpenExisting(Joined(texture.folder().path(), texture.name()), FILE_READ_ATTRIBUTES,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
  if (!named.valid() || !ReadStamp(named.get(), now) || !std::equal(std::begin(now), std::end(now), std::begin(stamp))) {
    throw FileError(path, "it was replaced or changed while it was being rebuilt");
  }
}

bool IsMarkedReadOnly(const TextureHandle& texture, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(TextureHandleAccess::Get(texture), &information) == 0) {
    ThrowLastError(path);
  }
  return (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void ClearReadOnlyMark(TextureHandle& texture, const std::string& path) {
  const std::string file = Joined(texture.folder().path(), texture.name());
  CheckTextureUnchanged(texture, path);
  ClearReadOnlyMark(file);
  // The change of attributes is this program's own.
  if (!ReadStamp(TextureHandleAccess::Get(texture), TextureHandleAccess::Stamp(texture))) {
    ThrowLastError(path);
  }
}

void SetTextureLockWait(int milliseconds) { gLockWaitMilliseconds.store(milliseconds); }

// ---- The primitives under AtomicReplacement ----

struct ScratchFileAccess {
  static HANDLE Get(const ScratchFile& file) { return reinterpret_cast<HANDLE>(file.handle_); }
  static void Open(ScratchFile& file, HANDLE handle, std::string name, bool removeName) {
    file = ScratchFile();
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    file.removeName_ = removeName;
    if (!name.empty()) file.interruptSlot_ = removeName ? RemoveOnInterrupt(name) : -1;
    file.name_ = std::move(name);
  }
  // Closes the handle now; false when the close reports a failure.
  static bool Close(ScratchFile& file) {
    const HANDLE handle = Get(file);
    file.handle_ = -1;
    return ::CloseHandle(handle) != 0;
  }
  static void Forget(ScratchFile& file) {
    file.interruptSlot_ = -1;
    file.removeName_ = false;
  }
  static void Disown(ScratchFile& file) {
    Forget(file);
    file.name_.clear();
  }
  static int Slot(const ScratchFile& file) { return file.interruptSlot_; }
};

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '\\' || folder.back() == '/' ? folder + name : folder + '\\' + name;
}

// Six letters and digits that nobody can guess; lower case, since the
// system does not tell names apart by case.
std::string RandomSuffix() {
  unsigned int random = 0;
  if (::rand_s(&random) != 0) {
    static std::atomic<unsigned> counter{0};
    random = ::GetTickCount() * 2654435761u ^ (::GetCurrentProcessId() << 16) ^ counter.fetch_add(40503u);
  }
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kLetters[random % 36];
    random /= 36;
  }
  return suffix;
}

// Marks an open file to be removed by the system when its handle closes
// (whatever ends the process), or takes the mark off.
bool MarkToGoWithHandle(HANDLE file, bool go) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(go ? TRUE : FALSE)};
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& information, const FileToReplace& facts) {
  const std::uint64_t index =
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return information.dwVolumeSerialNumber == facts.identity[0] && index == facts.identity[1];
}

// Opens the inspected file again; ERROR_FILE_INVALID when another file has
// taken its name meanwhile.
DWORD OpenInspected(const FileToReplace& facts, DWORD access, DWORD share, HANDLE& handle) {
  handle = ::CreateFileW(WidePath(facts.file).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == kNoHandle) return LastError();
  BY_HANDLE_FILE_INFORMATION information{};
  DWORD error = 0;
  if (::GetFileInformationByHandle(handle, &information) == 0) {
    error = LastError();
  } else if (!SameFile(information, facts)) {
    error = ERROR_FILE_INVALID;
  }
  if (error != 0) {
    ::CloseHandle(handle);
    handle = kNoHandle;
  }
  return error;
}

// Frees what GetSecurityInfo hands back.
struct LocalMemory {
  PSECURITY_DESCRIPTOR memory = nullptr;
  ~LocalMemory() {
    if (memory != nullptr) ::LocalFree(memory);
  }
};

bool SameSid(PSID one, PSID other) {
  if (one == nullptr || other == nullptr) return one == other;
  return ::EqualSid(one, other) != 0;
}

}  // namespace

ScratchFile::~ScratchFile() {
  const bool removeName = removeName_ && !name_.empty();
  bool removed = false;
  if (handle_ != -1) {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    // Marked, it goes with its handle, and no name is looked up.
    removed = removeName && MarkToGoWithHandle(handle, true);
    ::CloseHandle(handle);
  }
  if (removeName) {
    UninterruptedSection section;
    if (KeepOnInterrupt(interruptSlot_) && !removed) RemoveFileQuietly(name_);
  }
}

std::string SystemReason(SystemError error) {
  return SystemErrorText(static_cast<unsigned long>(error));
}

bool IsRefusal(SystemError error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_INVALID_OWNER:
    case ERROR_PRIVILEGE_NOT_HELD:
      return true;
    default:
      return false;
  }
}

SystemError InspectTexture(const TextureHandle& texture, FileToReplace& facts) {
  facts = FileToReplace();
  facts.texture = &texture;
  facts.file = JoinPath(texture.folder().path(), texture.name());
  const HANDLE file = TextureHandleAccess::Get(texture);
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file, &information) == 0) {
    return static_cast<SystemError>(LastError());
  }
  facts.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  ::GetFileType(file) == FILE_TYPE_DISK;
  facts.links = information.nNumberOfLinks;
  facts.identity[0] = information.dwVolumeSerialNumber;
  facts.identity[1] = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  facts.mode = information.dwFileAttributes;
  if (!facts.regular) return 0;
  // The read-only attribute is the user's protection: honoured, never
  // overridden.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    facts.writeRefusal = ERROR_ACCESS_DENIED;
    return 0;
  }
  // The questions the system asks when the file is written: may this
  // process write it (a read-only medium says so here), and does a program
  // hold it open that lets nobody else write it or take its name? Such a
  // file is refused at once rather than half-handled. (Whether this process
  // may take its name is KeepOwnerAndMode's question: without that right the
  // file is rewritten in place.)
  {
    Handle writable(OpenExisting(facts.file, GENERIC_WRITE));
    if (!writable.valid()) {
      facts.writeRefusal = static_cast<SystemError>(LastError());
      return 0;
    }
  }
  Handle deletable(OpenExisting(facts.file, DELETE));
  if (!deletable.valid() && LastError() == ERROR_SHARING_VIOLATION) {
    facts.writeRefusal = ERROR_SHARING_VIOLATION;
  }
  return 0;
}

SystemError CreateScratchFile(const FolderRef& folder, const std::string& prefix,
                              ScratchFile& file) {
  file = ScratchFile();
  const std::string start = JoinPath(folder.path, prefix);
  // Created and entered in the table without an interrupt in between.
  UninterruptedSection section;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = start + RandomSuffix();
    // Exclusively (CREATE_NEW fails on any existing name, a link included),
    // hidden while it is worked on, and shared with nobody while it is open
    // but for being removed by name. Its access list is the folder's, which
    // is what the file it replaces would get there too.
    const HANDLE handle = ::CreateFileW(
        WidePath(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_OWNER,
        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == kNoHandle) {
      const DWORD error = LastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return static_cast<SystemError>(error);
    }
    ScratchFileAccess::Open(file, handle, name, true);
    // Where the file system cannot mark it, it stays a named file that only
    // an interrupt or this process removes.
    if (gPreferUnnamed.load()) MarkToGoWithHandle(handle, true);
    return 0;
  }
  return ERROR_FILE_EXISTS;
}

SystemError OpenToRewrite(const FileToReplace& facts, ScratchFile& file) {
  file = ScratchFile();
  HANDLE handle = kNoHandle;
  // Others may go on reading it, but nobody writes it, renames or removes it
  // while it is rewritten.
  if (const DWORD error = OpenInspected(facts, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, handle)) {
    return static_cast<SystemError>(error);
  }
  ScratchFileAccess::Open(file, handle, std::string(), false);
  return 0;
}

SystemError KeepOwnerAndMode(ScratchFile& file, const FileToReplace& facts) {
  // The right to take the file's name from it, asked as ReplaceFileW will
  // ask it.
  HANDLE opened = kNoHandle;
  if (const DWORD error = OpenInspected(facts, READ_CONTROL | DELETE, kShareAll, opened)) {
    return static_cast<SystemError>(error);
  }
  const Handle texture(opened);
  constexpr SECURITY_INFORMATION kOwnerAndGroup =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  PSID owner = nullptr;
  PSID group = nullptr;
  LocalMemory textureSecurity;
  DWORD error = ::GetSecurityInfo(texture.get(), SE_FILE_OBJECT, kOwnerAndGroup, &owner, &group,
                                  nullptr, nullptr, &textureSecurity.memory);
  // A file system without security (FAT) has no owner to keep.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
  if (error != ERROR_SUCCESS) return static_cast<SystemError>(error);
  if (owner == nullptr) return 0;

  const HANDLE scratch = ScratchFileAccess::Get(file);
  PSID newOwner = nullptr;
  PSID newGroup = nullptr;
  LocalMemory scratchSecurity;
  error = ::GetSecurityInfo(scratch, SE_FILE_OBJECT, kOwnerAndGroup, &newOwner, &newGroup,
                            nullptr, nullptr, &scratchSecurity.memory);
  if (error != ERROR_SUCCESS) return static_cast<SystemError>(error);
  if (SameSid(owner, newOwner) && (group == nullptr || SameSid(group, newGroup))) return 0;
  // Another owner takes a privilege that an ordinary user lacks: the system
  // refuses (ERROR_INVALID_OWNER), and the file is rewritten in place.
  error = ::SetSecurityInfo(scratch, SE_FILE_OBJECT,
                            group == nullptr ? OWNER_SECURITY_INFORMATION : kOwnerAndGroup, owner,
                            group, nullptr, nullptr);
  return static_cast<SystemError>(error);
}

SystemError WriteAt(ScratchFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const HANDLE handle = ScratchFileAccess::Get(file);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data() + done, piece, &written, &where) == 0) {
      return static_cast<SystemError>(LastError());
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    done += written;
  }
  return 0;
}

SystemError ReadAt(ScratchFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes,
                   std::size_t& got) {
  return ReadFullyAt(ScratchFileAccess::Get(file), offset, bytes, got);
}

SystemError SetLength(ScratchFile& file, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (::SetFileInformationByHandle(ScratchFileAccess::Get(file), FileEndOfFileInfo, &end,
                                   sizeof end) == 0) {
    return static_cast<SystemError>(LastError());
  }
  return 0;
}

void StartWriteBack(ScratchFile& file, std::uint64_t offset, std::uint64_t length) {
  // The system writes a file's cache behind by itself and has no call to
  // hurry a range along.
  (void)file;
  (void)offset;
  (void)length;
}

SystemError SyncData(ScratchFile& file) {
  if (::FlushFileBuffers(ScratchFileAccess::Get(file)) == 0) {
    return static_cast<SystemError>(LastError());
  }
  return 0;
}

SystemError NameScratch(ScratchFile& file, const FolderRef& folder, const std::string& prefix) {
  // A scratch file here has its name from the start; from now on it outlives
  // its handle.
  (void)folder;
  (void)prefix;
  if (file.IsOpen() && !MarkToGoWithHandle(ScratchFileAccess::Get(file), false)) {
    return static_cast<SystemError>(LastError());
  }
  return 0;
}

SystemError ReplaceWithScratch(ScratchFile& file, const FolderRef& folder, const std::string& name) {
  return ReplaceWithScratch(file, JoinPath(folder.path, name));
}

SystemError ReplaceWithScratch(ScratchFile& file, const std::string& target) {
  // Between the mark's removal and the replacement a kill can leave the
  // scratch file behind; no interrupt comes in between.
  UninterruptedSection section;
  const std::wstring wideTarget = WidePath(target);
  const std::wstring fresh = WidePath(file.name());
  const HANDLE handle = ScratchFileAccess::Get(file);
  // ReplaceFileW keeps the texture's attributes itself; the plain rename
  // below needs them on the new file, and so does a system that does not
  // merge them. The read-only mark never comes across: a texture marked
  // since the start is refused by the system, as it should be.
  const DWORD attributes = ::GetFileAttributesW(wideTarget.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    const DWORD kept = attributes & kSettableAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    basic.FileAttributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
    ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  // ReplaceFileW opens the new file by its name, which it must keep for that.
  if (!MarkToGoWithHandle(handle, false)) return static_cast<SystemError>(LastError());
  if (!ScratchFileAccess::Close(file)) return static_cast<SystemError>(LastError());

  const auto done = [&file] {
    KeepOnInterrupt(ScratchFileAccess::Slot(file));
    ScratchFileAccess::Disown(file);
    return 0;
  };
  // Keeps the texture's security, alternate streams, creation time and short
  // name. A virus scanner or an indexer that has just opened the texture
  // holds it for a moment: a few tries ride that out.
  const auto heldByOthers = [](DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
           code == ERROR_UNABLE_TO_REMOVE_REPLACED;
  };
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt != 0) ::Sleep(100);
    {
      // Asked first, so that a texture held open is never handed to
      // ReplaceFileW, which may leave scratch files of its own behind then.
      Handle replaceable(OpenExisting(target, DELETE));
      if (!replaceable.valid()) {
        error = LastError();
        if (heldByOthers(error)) continue;
        return static_cast<SystemError>(error);
      }
    }
    if (::ReplaceFileW(wideTarget.c_str(), fresh.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                       nullptr) != 0) {
      return done();
    }
    error = LastError();
    if (!heldByOthers(error)) break;
  }
  // The texture is as it was (typically open in another program).
  if (heldByOthers(error)) return static_cast<SystemError>(error);
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      ::GetFileAttributesW(wideTarget.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The old texture is gone and the new one still has its scratch name:
    // give it the texture's name, and never remove it, whatever happens.
    if (::MoveFileExW(fresh.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      return done();
    }
    error = LastError();
    KeepOnInterrupt(ScratchFileAccess::Slot(file));
    ScratchFileAccess::Forget(file);
    return static_cast<SystemError>(error);
  }
  // Where merging cannot be done (some network shares and file systems), one
  // atomic rename still replaces the texture.
  if (::MoveFileExW(fresh.c_str(), wideTarget.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return done();
  }
  return static_cast<SystemError>(LastError());
}

SystemError GiveScratchName(ScratchFile& file, const FolderRef& folder, const std::string& name) {
  return GiveScratchName(file, JoinPath(folder.path, name));
}

SystemError GiveScratchName(ScratchFile& file, const std::string& path) {
  // Between the mark's removal and the new name a kill can leave the
  // scratch file behind; no interrupt comes in between.
  UninterruptedSection section;
  const HANDLE handle = ScratchFileAccess::Get(file);
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  if (!MarkToGoWithHandle(handle, false)) return static_cast<SystemError>(LastError());
  if (!ScratchFileAccess::Close(file)) return static_cast<SystemError>(LastError());
  const std::wstring fresh = WidePath(file.name());
  // Without MOVEFILE_REPLACE_EXISTING the name is given only while nothing,
  // not even a link, holds it.
  if (::MoveFileExW(fresh.c_str(), WidePath(path).c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = LastError();
    KeepOnInterrupt(ScratchFileAccess::Slot(file));
    ::DeleteFileW(fresh.c_str());
    ScratchFileAccess::Disown(file);
    return static_cast<SystemError>(error);
  }
  KeepOnInterrupt(ScratchFileAccess::Slot(file));
  ScratchFileAccess::Disown(file);
  return 0;
}

bool IsNameTaken(SystemError error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool KeepScratch(ScratchFile& file) {
  if (!KeepOnInterrupt(ScratchFileAccess::Slot(file))) return false;
  ScratchFileAccess::Forget(file);
  return true;
}

SystemError SyncFolder(const FolderRef& folder) {
  // Where the system can flush a folder (NTFS, for a handle that may add
  // files to it), its entries go to disk now; where it cannot, they are as
  // safe as the file system makes them, and that is no reason to stop.
  Handle handle(::CreateFileW(WidePath(folder.path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.valid()) ::FlushFileBuffers(handle.get());
  return 0;
}

void PreferUnnamedFiles(bool prefer) { gPreferUnnamed.store(prefer); }

void RemoveDeadScratchNames(const FolderRef& folder) {
  // A scratch file here is marked to go with its handle from the start and
  // loses the mark only inside ReplaceFileW's step: nothing is left to find.
  (void)folder;
}

}  // namespace dideroz
