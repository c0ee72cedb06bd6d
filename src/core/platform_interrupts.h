// Ctrl+C, SIGTERM and SIGHUP (on Windows the console's events): how an
// interrupt ends the process without leaving a file half-rewritten. Part of
// core/platform.h.
#ifndef DIDEROZ_CORE_PLATFORM_INTERRUPTS_H_
#define DIDEROZ_CORE_PLATFORM_INTERRUPTS_H_

#include <string_view>

namespace dideroz {

// Installs, once per process, the handling of Ctrl+C, SIGTERM and SIGHUP
// (on Windows the console's Ctrl+C, Ctrl+Break and closing). Call it first
// in main, before any other thread exists: on POSIX every thread then
// blocks those signals and one thread of the handling's own waits for
// them. An interrupt sets the stop (InterruptRequested), lets each
// uninterrupted section that has begun end (for some seconds at most),
// lets no new one begin, removes the scratch files of the replacements in
// progress, and ends the process as the interrupt would have ended it
// (status 128 + signal; on Windows STATUS_CONTROL_C_EXIT). An interrupt
// that the process ignores at start stays ignored. Programs the process
// starts get the signal mask it started with. Nor does a process that an
// interrupt is ending end otherwise: an exit meanwhile (main returning once
// the stop has ended its pass) waits for the interrupt's end.
void InstallInterruptCleanup();

// A last line (or lines) that an interrupt writes to standard error before
// the process ends, e.g. how far a batch run got; empty for none. At most
// 512 bytes are kept. Set from one thread at a time.
void SetInterruptNote(std::string_view note);
// True once an interrupt is ending the process: a pass starts no new file.
bool InterruptRequested();

// While one lives, an interrupt of the process is held back and acted on when
// the last section ends, so that no signal leaves a file half-rewritten. A
// section that would begin after an interrupt has come never does: its
// thread waits there for the end of the process. Sections nest, and each
// ends on the thread that began it.
class UninterruptedSection {
 public:
  UninterruptedSection();
  ~UninterruptedSection();
  UninterruptedSection(const UninterruptedSection&) = delete;
  UninterruptedSection& operator=(const UninterruptedSection&) = delete;
};

// A write to a pipe whose reader has gone fails with the system's error
// instead of ending the process (SIGPIPE on POSIX), so that a run can stop
// as it does on an interrupt, finishing what it has begun. For the batch
// mode, which starts no other program.
void ReportClosedOutputAsError();
// True for the error (errno) of a write to a pipe whose reader has gone.
bool IsClosedOutput(int error);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_INTERRUPTS_H_
