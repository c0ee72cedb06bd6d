// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP.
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
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>

#include "core/interrupt_slots.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_posix_internal.h"

namespace dideroz {

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

InterruptSlots<char, PATH_MAX> gInterruptSlots;

std::atomic<bool> gWaiterRuns{false};  // the waiting thread handles the interrupts
std::atomic<int> gDeferredSignal{0};  // held back by a section (handler only)

// The signals handled.
sigset_t gHandledSignals;

// The mask before the handling blocked the signals in every thread, and
// whether it is kept for the programs the process starts.
sigset_t gMaskAtStart;
std::atomic<bool> gMaskSaved{false};

// Without the waiting thread: the mask of this thread before its outermost
// section blocked the signals.
thread_local sigset_t tMaskBeforeSection;

// Removes every armed name, then ends the process as the signal would have:
// the default action again, and the signal raised once more. Uses only
// async-signal-safe calls.
[[noreturn]] void EndWithSignal(int signalNumber) {
  gInterruptSlots.RemoveAll([](const char* name) { ::unlink(name); });
  const std::string_view note = platform_internal::InterruptNoteText();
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
  platform_internal::SetStop();
  platform_internal::WaitForBegunSections();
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
  if (!platform_internal::AnySectionOpen()) {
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
  platform_internal::HoldExitWhileStopping();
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

void ReportClosedOutputAsError() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

namespace platform_internal {

int RemoveOnInterrupt(const std::string& name) { return gInterruptSlots.Arm(name); }

bool KeepOnInterrupt(int slot) { return gInterruptSlots.Disarm(slot); }

void HoldInterruptsInThread() {
  if (gWaiterRuns.load()) return;
  const sigset_t block = InterruptSignals();
  ::pthread_sigmask(SIG_BLOCK, &block, &tMaskBeforeSection);
}

void ReleaseInterruptsInThread(bool last) {
  if (gWaiterRuns.load()) return;
  if (last) {
    const int pending = gDeferredSignal.exchange(0);
    if (pending != 0) EndWithSignal(pending);
  }
  ::pthread_sigmask(SIG_SETMASK, &tMaskBeforeSection, nullptr);
}

void WaitForTheEnd() {
  for (;;) ::pause();
}

const sigset_t* MaskAtStart() { return gMaskSaved.load() ? &gMaskAtStart : nullptr; }

}  // namespace platform_internal

}  // namespace dideroz
