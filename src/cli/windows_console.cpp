#include "cli/windows_console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <cstdint>
#include <cstdio>

#include "core/platform.h"

namespace dideroz {

namespace {

// True when the C runtime's stream leads somewhere: a console, a file or a
// pipe that the parent handed over.
bool Connected(std::FILE* stream) {
  const std::intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  return handle != -1 && handle != -2 && handle != 0;
}

void ConnectToConsole(std::FILE* stream, const char* device, const char* mode) {
  if (Connected(stream)) return;  // redirected by the parent: stays so
  if (std::freopen(device, mode, stream) == nullptr) return;
}

}  // namespace

ParentConsole::ParentConsole() {
  if (::AttachConsole(ATTACH_PARENT_PROCESS) != 0) {
    ConnectToConsole(stdin, "CONIN$", "r");
    ConnectToConsole(stdout, "CONOUT$", "w");
    ConnectToConsole(stderr, "CONOUT$", "w");
    present_ = true;
  } else {
    present_ = StandardInputIsTerminal() || StandardErrorIsTerminal();
  }
  if (present_) {
    savedOutputCodePage_ = ::GetConsoleOutputCP();
    if (savedOutputCodePage_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  }
}

ParentConsole::~ParentConsole() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutputCodePage_ != 0) ::SetConsoleOutputCP(savedOutputCodePage_);
}

bool HasDesktop() {
  const HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  if (::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) == 0) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace dideroz
