/*
 * Starts a program with fork and execve and follows it to its end by polling waitpid. StartChild
 * builds the argument and environment arrays in the parent, so that the forked child has merely
 * descriptors and a limit to set before it execs. WaitForChild repeats StillRunning until the
 * child is reaped or the time is up, and ShellStatus turns the wait status into a shell's number.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace dideroz::testing {
namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment without a display, with `over` set over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& over) {
  // Inherited entries of these names are dropped, those that `over` sets included, so that no name
  // stands twice. With "DISPLAY=:1" in `over`, the inherited DISPLAY goes and the new one is
  // appended.
  std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (const std::string& entry : over) names.push_back(NameOf(entry));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& name : names) replaced = replaced || NameOf(text) == name;
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), over.begin(), over.end());
  return environment;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged; execve finds the end
// by the closing null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Moves `fd` to `target`, so that the program holds no second descriptor
// of it; false when it could not.
bool Place(int fd, int target) {
  if (fd < 0) return false;
  // open may already have given the wanted number; closing it then would lose it.
  if (fd == target) return true;
  const bool placed = ::dup2(fd, target) == target;
  ::close(fd);
  return placed;
}

}  // namespace

pid_t StartChild(const ChildSetUp& setUp) {
  std::vector<std::string> args = setUp.argv;
  std::vector<std::string> environment = ChildEnvironment(setUp.environment);
  const std::vector<char*> argp = Pointers(args);
  const std::vector<char*> envp = Pointers(environment);
  const char* const out = setUp.out.empty() ? nullptr : setUp.out.c_str();
  const char* const err = setUp.err.empty() ? nullptr : setUp.err.c_str();
  // Soft and hard limit are equal, so an unprivileged program cannot raise its own again.
  const rlimit limit{setUp.addressSpace, setUp.addressSpace};
  const pid_t child = ::fork();
  if (child == 0) {
    if (!Place(::open("/dev/null", O_RDONLY), 0)) ::_exit(127);
    if (setUp.outFd >= 0) {
      if (!Place(setUp.outFd, 1)) ::_exit(127);
    } else if (out != nullptr) {
      if (!Place(::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600), 1)) ::_exit(127);
    }
    if (err != nullptr && !Place(::open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600), 2)) ::_exit(127);
    if (setUp.addressSpace != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  if (child < 0) ADD_FAILURE() << "cannot start " << setUp.argv[0] << ": " << std::strerror(errno);
  return child;
}

bool StillRunning(pid_t child, int& status) {
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == 0) return true;
    if (done == child) return false;
    if (errno != EINTR) {
      status = -1;  // waited for already
      return false;
    }
  }
}

int WaitForChild(pid_t child, std::chrono::seconds bound) {
  // To waitpid and kill, -1 means any child or every process, so a failed start must not reach
  // them.
  if (child < 0) return -1;
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (StillRunning(child, status)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "the child did not end within " << bound.count() << " s and was killed";
      ::kill(child, SIGKILL);
      // The killed child still has to be reaped, or it would stay a zombie; a signal may interrupt
      // this wait, hence the loop.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

int ShellStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace dideroz::testing
