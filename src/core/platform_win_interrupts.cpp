// Interrupts on Windows: the console's Ctrl+C, Ctrl+Break and closing, and
// the end of a session.
#include <atomic>
#include <cerrno>
#include <string>

#include "core/interrupt_slots.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_win_internal.h"

namespace dideroz {

namespace {

// The status of a process ended by Ctrl+C (STATUS_CONTROL_C_EXIT), which
// the console's own handling gives too.
constexpr DWORD kInterruptedStatus = 0xC000013A;

// The console's handler runs on a thread of its own while the process goes
// on; the table needs neither an allocation nor a lock there.
InterruptSlots<wchar_t, 4096> gInterruptSlots;

std::atomic<bool> gInterruptsHandled{false};

// Removes every armed name, then ends the process at once, as an interrupt
// does: no clean-up of the program's own runs on the way out. A file still
// open goes when the process's handles close, a moment later.
[[noreturn]] void EndWithInterrupt() {
  gInterruptSlots.RemoveAll([](const wchar_t* name) { ::DeleteFileW(name); });
  const std::string_view note = platform_internal::InterruptNoteText();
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
  // rewrite meanwhile. For a closing console the system ends the process
  // when the handler returns, so it never does.
  if (platform_internal::SetStop()) {
    platform_internal::WaitForTheEnd();  // a second event: the first one ends the process
  }
  platform_internal::WaitForBegunSections();
  EndWithInterrupt();
}

}  // namespace

void InstallInterruptCleanup() {
  if (gInterruptsHandled.exchange(true)) return;
  platform_internal::HoldExitWhileStopping();
  // A process started with Ctrl+C ignored (as a job started in a new
  // process group is) never sees it: the system does not call handlers then.
  ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

// Windows has no such signal: the write fails already.
void ReportClosedOutputAsError() {}

namespace platform_internal {

int RemoveOnInterrupt(const std::string& name) {
  std::wstring wide;
  try {
    wide = WidePath(name);
  } catch (...) {
    return -1;
  }
  return gInterruptSlots.Arm(wide);
}

bool KeepOnInterrupt(int slot) { return gInterruptSlots.Disarm(slot); }

// The console's handler runs on another thread: no mask to set here, the
// count of open sections holds the interrupt back.
void HoldInterruptsInThread() {}

void ReleaseInterruptsInThread(bool last) { (void)last; }

void WaitForTheEnd() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace platform_internal

}  // namespace dideroz
