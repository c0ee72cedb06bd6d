// The process and its surroundings on Windows: the environment, processors,
// memory, consoles, its own executable and command line, and the program it
// hands over to.
#include <fcntl.h>
#include <io.h>

#include <bit>
#include <cstdio>
#include <cwchar>

#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_win_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

HANDLE StreamHandle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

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
    // The name is never empty: a leading "=" belongs to it.
    entries.push_back(SplitEnvironmentEntry(Utf8FromWide(entry), 1));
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
  return ::GetConsoleMode(StreamHandle(stdin), &mode) != 0;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(StreamHandle(stderr), &mode) != 0;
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

std::string RawCommandLine() {
  const wchar_t* line = ::GetCommandLineW();
  return line == nullptr ? std::string() : Utf8FromWide(line);
}

}  // namespace dideroz
