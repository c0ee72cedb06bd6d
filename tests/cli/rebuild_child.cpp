// The child process of the tests of whole rebuilds. It sets up what a test
// asks for, then runs the command line as the program does:
//   rebuild_child [--user UID] [--read-only FOLDER] [--named-files] -- ARGS...
// --user drops to that user and group (the process must be root);
// --read-only makes FOLDER a read-only mount in a mount namespace of its own;
// --named-files turns unnamed scratch files off, as on a file system
// without them. Exits 77 when the set-up is impossible here. A command line
// of options is the batch mode's, as in the program.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/batch_mode.h"
#include "cli/batch_options.h"
#include "cli/startup.h"
#include "core/platform.h"
#include "core/settings.h"

namespace {

constexpr int kCannotSetUp = 77;

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

// A mount namespace of this process's own, where root or, through a user
// namespace, an ordinary user may mount.
bool EnterMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return WriteText("/proc/self/setgroups", "deny") &&
         WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

bool MakeReadOnly(const std::string& folder) {
  return EnterMountNamespace() &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool DropTo(uid_t user) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) return false;
  // Stay inspectable (the leak checker of a sanitized build needs that).
  ::prctl(PR_SET_DUMPABLE, 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    if (option == "--named-files") {
      dideroz::PreferUnnamedFiles(false);
    } else if (option == "--read-only" && i + 1 < argc) {
      if (!MakeReadOnly(argv[++i])) return kCannotSetUp;
    } else if (option == "--user" && i + 1 < argc) {
      if (!DropTo(static_cast<uid_t>(std::atoi(argv[++i])))) return kCannotSetUp;
    } else {
      std::cerr << "rebuild_child: unknown option " << option << '\n';
      return 2;
    }
  }
  std::vector<std::string> tokens;
  for (++i; i < argc; ++i) tokens.emplace_back(argv[i]);

  dideroz::InstallInterruptCleanup();
  dideroz::ResetSettings();
  if (dideroz::IsBatchCommandLine(tokens)) {
    dideroz::ReportClosedOutputAsError();
    return dideroz::RunBatchCommandLine(tokens, dideroz::BatchStreams{std::cout, std::cerr, false});
  }
  return dideroz::RunOnTerminal(tokens, dideroz::ProcessSettings(), std::cin, std::cout, std::cerr,
                                false);
}
