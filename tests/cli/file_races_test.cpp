// The user's files while others change them: whole runs of the program in
// child processes (each bounded in time) while a thread of the test swaps
// textures and folders for links, fifos and other files, two runs over the
// same hard-linked textures at once, a path past PATH_MAX, and the
// leftovers of killed runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/replacement.h"
#include "support/child_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A compressed texture with stale lower levels: every rebuild changes it,
// and takes long enough to be caught in the middle.
const Bytes& StaleTexture() {
  static const Bytes texture = [] {
    std::vector<PixelArray> chain = IndependentChain(PictureLike(256, 8, 7));
    for (std::size_t i = 1; i < chain.size(); ++i) {
      std::fill(chain[i].data(), chain[i].data() + chain[i].size(), std::uint8_t{0x33});
    }
    return Containerize(BuildPlainAce(chain, 8));
  }();
  return texture;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct RunResult {
  int status = -1;  // the exit status; -1 when it had to be killed
  std::string out;
  std::string err;
};

struct Child {
  pid_t pid = -1;
  std::string logs;
};

// Starts the program with `arguments`; with `addressSpaceKiB`, under that
// limit of address space.
Child Start(const std::vector<std::string>& arguments, const std::string& logs,
            long addressSpaceKiB = 0, const char* program = DIDEROZ_PROGRAM) {
  ChildSetUp setUp;
  setUp.argv = arguments;
  setUp.argv.insert(setUp.argv.begin(), program);
  setUp.out = logs + "/stdout";
  setUp.err = logs + "/stderr";
  if (addressSpaceKiB > 0) setUp.addressSpace = static_cast<rlim_t>(addressSpaceKiB) * 1024;
  return Child{StartChild(setUp), logs};
}

// Waits at most a minute: a run that hangs is killed and reported.
RunResult Finish(const Child& child) {
  RunResult run;
  const int status = WaitForChild(child.pid);
  if (status != -1) run.status = ShellStatus(status);
  run.out = ReadText(child.logs + "/stdout");
  run.err = ReadText(child.logs + "/stderr");
  return run;
}

RunResult RunProgram(const std::vector<std::string>& arguments, const ScratchFolder& logs) {
  return Finish(Start(arguments, logs.path()));
}

// What a run over StaleTexture() writes in its place.
const Bytes& RebuiltTexture() {
  static const Bytes rebuilt = [] {
    ScratchFolder folder;
    ScratchFolder logs;
    WriteBytes(folder.File("t.ace"), StaleTexture());
    const RunResult run = RunProgram({"-r", folder.path()}, logs);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return ReadBytes(folder.File("t.ace"));
  }();
  return rebuilt;
}

// A thread that swaps things in and out while a run works, until stopped.
class Swapper {
 public:
  template <typename Step>
  explicit Swapper(Step step) : thread_([this, step] {
      for (int turn = 0; !stop_.load(); ++turn) step(turn);
    }) {}
  ~Swapper() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// `stem`, the number and `tail`, built up by appending.
std::string Numbered(const char* stem, int number, const char* tail) {
  std::string text = stem;
  text += std::to_string(number);
  text += tail;
  return text;
}

void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

// A texture swapped for a link to a file outside the tree, a fifo and
// another file, again and again while runs work on the tree: nothing
// outside is ever written, and no run hangs. The file outside is no
// texture, so that only a rebuild of the texture read before the swap could
// write it (a link that is there when its folder is listed leads to what
// the user linked, and is rebuilt when that is a texture).
TEST(FileRaceTest, TexturesSwappedForLinksFifosAndOtherFiles) {
  constexpr int kTextures = 24;
  ScratchFolder outside;
  const std::string victim = outside.File("victim.ace");
  const Bytes victimBytes(4096, 'v');
  WriteBytes(victim, victimBytes);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(Numbered("round ", round, ""));
    ScratchFolder tree;
    ScratchFolder logs;
    for (int i = 0; i < kTextures; ++i) WriteBytes(tree.File(Numbered("t", i, ".ace")), StaleTexture());
    const Child child = Start({"-r", "-j", "4", tree.path()}, logs.path());
    {
      Swapper swapper([&](int turn) {
        const std::string texture = tree.File(Numbered("t", turn % kTextures, ".ace"));
        const std::string saved = texture + ".saved";
        if (::rename(texture.c_str(), saved.c_str()) != 0) return;
        ::symlink(victim.c_str(), texture.c_str());
        Pause();
        ::unlink(texture.c_str());
        ::mkfifo(texture.c_str(), 0600);
        Pause();
        ::unlink(texture.c_str());
        WriteBytes(texture, StaleTexture());
        Pause();
        ::rename(saved.c_str(), texture.c_str());
      });
      const RunResult run = Finish(child);
      EXPECT_NE(run.status, -1);
    }
    EXPECT_EQ(ReadBytes(victim), victimBytes);
    EXPECT_EQ(outside.List(), std::vector<std::string>{"victim.ace"});
    // Every texture is as it was or completely rebuilt.
    for (int i = 0; i < kTextures; ++i) {
      const Bytes now = ReadBytes(tree.File(Numbered("t", i, ".ace")));
      EXPECT_TRUE(now == StaleTexture() || now == RebuiltTexture()) << i;
    }
  }
}

// A folder below the output folder swapped for a link to a folder outside
// while copies are written there: no copy ever lands outside.
TEST(FileRaceTest, OutputFoldersSwappedForLinks) {
  constexpr int kFolders = 12;
  ScratchFolder tree;
  for (int i = 0; i < kFolders; ++i) {
    fs::create_directory(tree.File(Numbered("s", i, "")));
    for (int j = 0; j < 3; ++j) {
      WriteBytes(tree.File(Numbered("s", i, "/") + Numbered("t", j, ".ace")), StaleTexture());
    }
  }
  ScratchFolder outside;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(Numbered("round ", round, ""));
    ScratchFolder output;
    ScratchFolder logs;
    const std::string root = output.File("out");
    const Child child = Start({"-r", "-j", "4", "-o", root, tree.path()}, logs.path());
    {
      Swapper swapper([&](int turn) {
        const std::string folder = root + Numbered("/s", turn % kFolders, "");
        const std::string moved = folder + ".moved";
        if (::rename(folder.c_str(), moved.c_str()) != 0) return;
        ::symlink(outside.path().c_str(), folder.c_str());
        Pause();
        ::unlink(folder.c_str());
        ::rename(moved.c_str(), folder.c_str());
      });
      const RunResult run = Finish(child);
      EXPECT_NE(run.status, -1);
    }
    EXPECT_TRUE(outside.List().empty()) << outside.List().front();
  }
}

// Two runs at once over the same textures under two names (hard links, so
// both rewrite in place), one writing them compressed and one plain: each
// texture ends as it was or as one of the two rebuilds wrote it, never a
// mix, no backup is left, and a texture that one run holds is waited for
// or reported as being rebuilt by another process.
TEST(FileRaceTest, TwoRunsAtOnceOverHardLinkedTextures) {
  constexpr int kTextures = 24;
  ScratchFolder referenceFolder;
  ScratchFolder referenceLogs;
  WriteBytes(referenceFolder.File("t.ace"), StaleTexture());
  ASSERT_EQ(RunProgram({"-r", "-u", referenceFolder.path()}, referenceLogs).status, 0);
  const Bytes rebuiltPlain = ReadBytes(referenceFolder.File("t.ace"));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(Numbered("round ", round, ""));
    ScratchFolder first;
    ScratchFolder second;
    ScratchFolder logsA;
    ScratchFolder logsB;
    for (int i = 0; i < kTextures; ++i) {
      const std::string name = Numbered("t", i, ".ace");
      WriteBytes(first.File(name), StaleTexture());
      ASSERT_EQ(::link(first.File(name).c_str(), second.File(name).c_str()), 0);
    }
    const Child a = Start({"-r", "-j", "4", first.path()}, logsA.path());
    const Child b = Start({"-r", "-u", "-j", "4", second.path()}, logsB.path());
    for (const RunResult& run : {Finish(a), Finish(b)}) {
      EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
      std::istringstream lines(run.out);
      for (std::string line; std::getline(lines, line);) {
        if (line.find(".ace") == std::string::npos) continue;
        EXPECT_TRUE(line.find("  rebuilt") != std::string::npos ||
                    line.find("  already current") != std::string::npos ||
                    line.find(kHeldByAnotherReason) != std::string::npos)
            << line;
      }
    }
    for (int i = 0; i < kTextures; ++i) {
      const Bytes now = ReadBytes(first.File(Numbered("t", i, ".ace")));
      EXPECT_TRUE(now == StaleTexture() || now == RebuiltTexture() || now == rebuiltPlain) << i;
    }
    EXPECT_EQ(first.List().size(), static_cast<std::size_t>(kTextures));
    EXPECT_EQ(second.List().size(), static_cast<std::size_t>(kTextures));
  }
}

// A texture 5000 bytes deep: found by the walk, checked, rebuilt, and
// reported current afterwards, never passed over.
TEST(FileRaceTest, APathPastPathMaxIsWorkedOn) {
  ScratchFolder root;
  ScratchFolder logs;
  FolderHandle folder;
  OpenFolder(root.path(), folder);
  std::string path = root.path();
  for (int i = 0; i < 50; ++i) {
    const std::string name = std::string(99, static_cast<char>('a' + i % 26)) + std::to_string(i % 10);
    FolderHandle below;
    OpenSubfolder(folder, name, true, below);
    folder = std::move(below);
    path += "/" + name;
  }
  ASSERT_GT(path.size(), 5000u);
  CreateFileAtomically(folder.ref(), "deep.ace", StaleTexture());
  const std::string texture = path + "/deep.ace";

  RunResult run = RunProgram({"-rn", root.path()}, logs);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find(texture + "  24-bit, 8-bit alpha (compressed)  stale mips"),
            std::string::npos)
      << run.out;
  run = RunProgram({"-r", root.path()}, logs);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(texture + "  24-bit, 8-bit alpha (compressed)  rebuilt"), std::string::npos) << run.out;
  run = RunProgram({"-rn", root.path()}, logs);
  EXPECT_EQ(run.status, 0) << run.out << run.err;

  // The single-file form, on a texture marked read-only.
  CreateFileAtomically(folder.ref(), "alone.ace", StaleTexture());
  ASSERT_EQ(::fchmodat(static_cast<int>(folder.ref().handle), "alone.ace", 0444, 0), 0);
  run = RunProgram({texture.substr(0, texture.size() - 8) + "alone.ace", "/s"}, logs);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  run = RunProgram({"-rn", root.path()}, logs);
  EXPECT_NE(run.out.find("alone.ace  24-bit, 8-bit alpha (compressed)  mips current"),
            std::string::npos)
      << run.out;
}

// A container followed by a hole of 5 GiB is read no further than a
// texture goes on every road, the compressed one in place and the copy
// below an output folder included: under a limit of 1 GiB of address space
// both are rebuilt.
TEST(FileRaceTest, TheWholeFileIsNeverReadOnAnyRoad) {
#ifdef DIDEROZ_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  const std::vector<std::vector<std::string>> roads = {{"-r"}, {"-r", "-u"}, {"-rn"}, {"-r", "-o", "{out}"}};
  for (const std::vector<std::string>& road : roads) {
    SCOPED_TRACE(road.back());
    ScratchFolder tree;
    ScratchFolder output;
    ScratchFolder logs;
    WriteSparseFile(tree.File("holey.ace"), StaleTexture(), std::uint64_t{5} << 30);
    std::vector<std::string> arguments;
    for (const std::string& argument : road) arguments.push_back(argument == "{out}" ? output.File("out") : argument);
    arguments.push_back(tree.path());
    const RunResult run = Finish(Start(arguments, logs.path(), 1L << 20));
    EXPECT_EQ(run.status, road.back() == "-rn" ? 1 : 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("memory"), std::string::npos) << run.out;
  }
}

// The scratch names of processes that are gone are removed by the next run
// that works in their folder; those of living processes and every other
// name stay.
TEST(FileRaceTest, ScratchNamesOfDeadProcessesAreRemovedAndNothingElse) {
  std::string boot;
  {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string line;
    std::getline(file, line);
    for (const char c : line) {
      if (c != '-') boot += c;
    }
  }
  if (boot.size() != 32) GTEST_SKIP() << "the system tells no boot id";
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string otherBoot = boot == std::string(32, '0') ? std::string(32, '1') : std::string(32, '0');
  const std::string alive = std::to_string(::getpid());

  ScratchFolder folder;
  ScratchFolder logs;
  WriteBytes(folder.File("t.ace"), StaleTexture());
  const std::vector<std::string> removed = {
      ".zlp-" + boot + "-" + std::to_string(dead) + "-abc123",
      ".zlp-" + otherBoot + "-" + alive + "-XYZ789",
  };
  const std::vector<std::string> kept = {
      ".zlp-" + boot + "-" + alive + "-abc123",              // a living process's
      ".zlpabc123",                                          // not of that form
      ".zlp-" + boot + "-" + std::to_string(dead) + "-abc1234",
      ".zlp-" + boot + "-" + std::to_string(dead) + "-abc12",
      ".zlp-" + boot.substr(1) + "-" + std::to_string(dead) + "-abc123",
      "t.ace.dideroz-backup-abc123",                         // old bytes: never
  };
  for (const std::string& name : removed) WriteBytes(folder.File(name), {1});
  for (const std::string& name : kept) WriteBytes(folder.File(name), {2});

  const RunResult run = RunProgram({folder.File("t.ace"), "/s"}, logs);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = kept;
  expected.push_back("t.ace");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.List(), expected);
}

// A kill while a named scratch file exists (a file system without unnamed
// files has one for the whole rebuild) leaves it; the next run that
// rebuilds a texture in that folder removes it.
TEST(FileRaceTest, AKilledRunsScratchFileGoesWithTheNextRun) {
  ScratchFolder folder;
  ScratchFolder logs;
  const std::string texture = folder.File("t.ace");
  std::vector<std::string> left;
  for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
    WriteBytes(texture, StaleTexture());
    const Child child = Start({"--named-files", "--", texture}, logs.path(), 0, REBUILD_CHILD);
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool named = false;
    while (!named && Clock::now() < giveUp && StillRunning(child.pid, status)) {
      for (const std::string& name : folder.List()) named = named || name.rfind(".zlp-", 0) == 0;
    }
    ::kill(child.pid, SIGKILL);
    Finish(child);
    for (const std::string& name : folder.List()) {
      if (name.rfind(".zlp-", 0) == 0) left.push_back(name);
    }
  }
  ASSERT_FALSE(left.empty()) << "no kill came while the scratch file had its name";
  const RunResult run = RunProgram({"-r", folder.path()}, logs);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
}

}  // namespace
}  // namespace dideroz::testing
