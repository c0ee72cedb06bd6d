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

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/file_error.h"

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

// True when `path` itself is a symbolic link (not any other kind of
// reparse point, such as a cloud placeholder, which is an ordinary file).
bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError(path);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  Handle link(OpenExisting(path, FILE_READ_ATTRIBUTES,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
  if (!link.valid()) ThrowLastError(path);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) == 0) {
    ThrowLastError(path);
  }
  return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
}

// The file that a path finally names, through any symbolic links, so that
// replacing it keeps the links in place.
std::string ResolveTarget(const std::string& path) {
  if (!IsSymbolicLink(path)) return path;
  Handle file(OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) ThrowLastError(path);
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(file.get(), final.data(),
                                                     static_cast<DWORD>(final.size()), 0);
    if (length == 0) ThrowLastError(path);
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length + 1);
  }
  return Utf8FromWide(final);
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

// A C runtime descriptor that owns `handle` from here on.
int DescriptorOver(Handle& handle, int flags, const std::string& path) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (fd < 0) throw FileError(path, std::strerror(errno));
  handle.release();
  return fd;
}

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

void OverwriteOwnFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  Handle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) ThrowLastError(path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file.get(), &information) == 0) ThrowLastError(path);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw FileError(path, "the name is a link, which is never written through");
  }
  if (::SetEndOfFile(file.get()) == 0) ThrowLastError(path);  // at offset 0: empties it
  WriteAll(file.get(), bytes, path);
  if (!file.Close()) ThrowLastError(path);
}

AtomicReplacement::AtomicReplacement(const std::string& path)
    : path_(path), target_(ResolveTarget(path)) {
  const BY_HANDLE_FILE_INFORMATION information = InformationOf(target_);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw FileError(path_, "not a regular file");
  }
  // The read-only attribute is the user's protection: honoured, never overridden.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw FileError(path_, SystemErrorText(ERROR_ACCESS_DENIED));
  }
  {
    // The same questions the system asks when the file is replaced: may we
    // write it, and may its name go to another file (not while a program
    // holds it open without letting that happen)?
    Handle writable(OpenExisting(target_, GENERIC_WRITE | DELETE));
    if (!writable.valid()) ThrowLastError(path_);
  }
  // Hidden while it is being written; it takes the texture's attributes before
  // it takes its name.
  Handle fresh(CreateUniqueHandle(ParentFolder(target_), ".zlp", FILE_ATTRIBUTE_HIDDEN, sibling_));
  try {
    fd_ = DescriptorOver(fresh, _O_WRONLY | _O_BINARY, path_);
  } catch (...) {
    fresh.Close();
    ::DeleteFileW(WidePath(sibling_).c_str());
    throw;
  }
}

AtomicReplacement::~AtomicReplacement() {
  if (fd_ >= 0) ::_close(fd_);
  if (!sibling_.empty()) ::DeleteFileW(WidePath(sibling_).c_str());
}

void AtomicReplacement::Write(std::span<const std::uint8_t> bytes) {
  WriteAll(HandleOf(fd_), bytes, path_);
  written_ += bytes.size();
}

void AtomicReplacement::Commit() {
  if (::FlushFileBuffers(HandleOf(fd_)) == 0) ThrowLastError(path_);
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) throw FileError(path_, std::strerror(errno));

  const std::wstring target = WidePath(target_);
  const std::wstring fresh = WidePath(sibling_);
  // ReplaceFileW keeps the texture's attributes itself; the plain rename
  // below needs them on the new file, and so does a system that does not
  // merge them. The read-only mark never comes across: a texture marked
  // since the start is refused by the system, as it should be.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const DWORD kept = attributes & kSettableAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    ::SetFileAttributesW(fresh.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
  }

  // Keeps the texture's security, alternate streams, creation time and short name.
  // A virus scanner or an indexer that has just opened the texture holds it
  // for a moment: a few tries ride that out.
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
      Handle replaceable(OpenExisting(target_, DELETE));
      if (!replaceable.valid()) {
        error = ::GetLastError();
        if (heldByOthers(error)) continue;
        throw FileError(path_, SystemErrorText(error));
      }
    }
    if (::ReplaceFileW(target.c_str(), fresh.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                       nullptr) != 0) {
      sibling_.clear();
      return;
    }
    error = ::GetLastError();
    if (!heldByOthers(error)) break;
  }
  if (heldByOthers(error)) {
    // The texture is as it was (typically open in another program).
    throw FileError(path_, SystemErrorText(error));
  }
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The old texture is gone and the new one still has its temporary name:
    // give it the texture's name, and never delete it, whatever happens.
    if (::MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      sibling_.clear();
      return;
    }
    const std::string reason = SystemErrorText(::GetLastError());
    const std::string kept = sibling_;
    sibling_.clear();
    throw FileError(path_, reason + " (the rebuilt texture is kept as " + kept + ")");
  }
  // Where merging cannot be done (some network shares and file systems), one
  // atomic rename still replaces the texture.
  if (::MoveFileExW(fresh.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    ThrowLastError(path_);
  }
  sibling_.clear();
}

void ReplaceFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  AtomicReplacement replacement(path);
  replacement.Write(bytes);
  replacement.Commit();
}

void RenameOver(const std::string& from, const std::string& to) {
  if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    ThrowLastError(to);
  }
}

std::FILE* OpenForReading(const std::string& path) {
  // Others may go on reading, writing or renaming it meanwhile, as on POSIX.
  Handle file(OpenExisting(path, GENERIC_READ));
  if (!file.valid()) ThrowLastError(path);
  const int fd = DescriptorOver(file, _O_RDONLY | _O_BINARY, path);
  std::FILE* stream = ::_fdopen(fd, "rb");
  if (stream == nullptr) {
    const int error = errno;
    ::_close(fd);
    throw FileError(path, std::strerror(error));
  }
  return stream;
}

std::uint64_t LengthOfOpenFile(std::FILE* file, const std::string& path) {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(HandleOf(::_fileno(file)), &size) == 0) ThrowLastError(path);
  return static_cast<std::uint64_t>(size.QuadPart);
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

}  // namespace dideroz
