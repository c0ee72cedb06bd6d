// Child processes for the tests that run a program whole (the real
// dideroz, rebuild_child, or the test's own executable again): started,
// bounded in time, and their end read as a shell reads it. POSIX only.
#ifndef DIDEROZ_TESTS_SUPPORT_CHILD_PROCESS_H_
#define DIDEROZ_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace dideroz::testing {

// How a child starts. Its standard input is /dev/null; its standard output
// goes to `outFd`, else to the file `out` (created or emptied), else where
// the test's goes, and its standard error likewise to `err`. Its
// environment is the test's own without a display (no child of a test
// opens a window), with `environment` ("NAME=value") set over it.
struct ChildSetUp {
  std::vector<std::string> argv;  // argv[0] is the program's path
  int outFd = -1;
  std::string out;
  std::string err;
  std::vector<std::string> environment;
  rlim_t addressSpace = RLIM_INFINITY;  // its limit of address space, in bytes
};

// Starts a fresh program as `setUp` says and gives its process id (-1, and
// the test fails, when there is no process). Everything is made ready
// before the fork; between fork and exec the child only opens, duplicates,
// limits and execs, which is safe while other threads of the test run. A
// child that cannot do that ends with status 127.
pid_t StartChild(const ChildSetUp& setUp);

// The child's wait status once it has ended; one still running after
// `bound` is killed, the test fails, and -1 is returned. -1 too for a child
// that was waited for already.
int WaitForChild(pid_t child, std::chrono::seconds bound = std::chrono::seconds(60));

// Whether the child has not ended yet; once it has, `status` holds its wait
// status (-1 when it was waited for already) and the child is gone.
bool StillRunning(pid_t child, int& status);

// A wait status as a shell gives it: the exit code, or 128 and the signal
// that ended the process.
int ShellStatus(int status);

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_SUPPORT_CHILD_PROCESS_H_
