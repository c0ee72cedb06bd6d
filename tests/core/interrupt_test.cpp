// The interrupt handling of a process of many threads, in child processes
// forked from the test: a section that has begun when the signal comes ends
// first, a section that would begin after it never does, the scratch names
// go, and the process ends as the signal ends it. A signal ignored at start
// stays ignored; a program started later gets the signals unblocked.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace dideroz::testing {
namespace {


void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) ::close(fd);
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The child's status; one still running after 30 s is killed and fails.
int WaitBounded(pid_t child) { return testing::WaitForChild(child, std::chrono::seconds(30)); }

// A worker is in a section (a rewrite under way) when the signal comes;
// the main thread then tries to start another. The first one ends, the
// second never begins, the named scratch file is removed.
TEST(InterruptHandlingTest, ASectionUnderWayEndsAndNoNewOneBegins) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    ScratchFolder folder;
    const std::string began = folder.File("began"), ended = folder.File("ended"),
                      late = folder.File("late");
    const pid_t child = ::fork();
    if (child == 0) {
      InstallInterruptCleanup();
      PreferUnnamedFiles(false);
      ScratchFile scratch;
      if (CreateScratchFile(folder.path(), ".zlp", scratch) != 0) ::_exit(3);
      std::atomic<bool> inSection{false};
      std::thread worker([&] {
        UninterruptedSection section;
        inSection.store(true);
        Touch(began);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Touch(ended);
      });
      while (!inSection.load()) std::this_thread::yield();
      ::kill(::getpid(), signalNumber);
      while (!InterruptRequested()) std::this_thread::yield();
      {
        UninterruptedSection section;
        Touch(late);
      }
      worker.join();
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const int status = WaitBounded(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_TRUE(Exists(ended)) << "the section under way was cut short";
    EXPECT_FALSE(Exists(late)) << "a section began after the interrupt";
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"began", "ended"}));
  }
}

// A pass that the stop ends returns from main at once, while the interrupt
// still waits for a section to end: the process ends as the signal ends
// it all the same, not with the status main returned.
TEST(InterruptHandlingTest, AnExitWhileTheInterruptWaitsStillEndsAsTheSignal) {
  ScratchFolder folder;
  const std::string ended = folder.File("ended");
  const pid_t child = ::fork();
  if (child == 0) {
    InstallInterruptCleanup();
    std::atomic<bool> inSection{false};
    std::thread worker([&] {
      UninterruptedSection section;
      inSection.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Touch(ended);
    });
    while (!inSection.load()) std::this_thread::yield();
    ::kill(::getpid(), SIGTERM);
    while (!InterruptRequested()) std::this_thread::yield();
    worker.detach();
    std::exit(0);
  }
  ASSERT_GT(child, 0);
  const int status = WaitBounded(child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(Exists(ended)) << "the section under way was cut short";
}

// The "SigBlk:" line of this process's status: the signals it blocks.
std::string BlockedSignals() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return line;
  }
  return "";
}

// nohup: a signal ignored at start stays ignored, and the process goes on;
// a program it starts blocks what the process blocked at its start.
TEST(InterruptHandlingTest, AnIgnoredSignalStaysIgnoredAndChildrenSeeTheirs) {
  ScratchFolder folder;
  const std::string blocked = folder.File("blocked");
  const std::string atStart = BlockedSignals();
  ASSERT_FALSE(atStart.empty());
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    InstallInterruptCleanup();
    ::kill(::getpid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ReplaceProcessWith("/bin/sh",
                       {"-c", "grep -qx '" + atStart + "' /proc/self/status || touch '" + blocked + "'"});
    ::_exit(5);
  }
  ASSERT_GT(child, 0);
  const int status = WaitBounded(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(Exists(blocked)) << "the started program has signals blocked";
}

}  // namespace
}  // namespace dideroz::testing
