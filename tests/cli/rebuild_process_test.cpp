// Whole rebuilds in a child process, as users run them and as they end:
// interrupted by a signal, killed at any moment, on a read-only mount, and as
// an ordinary user on textures that someone else owns or in folders that the
// user may not write. Each child is a fresh program (the real dideroz, or
// rebuild_child for a set-up the program cannot make itself).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;
constexpr int kCannotSetUp = 77;

// A texture large enough that its compressed rebuild lasts a while: a
// container whose lower levels are stale, so the rebuild changes them.
const Bytes& LargeTexture() {
  static const Bytes texture = [] {
    std::vector<PixelArray> chain = IndependentChain(PictureLike(2048, 8, 5));
    for (std::size_t i = 1; i < chain.size(); ++i) {
      std::fill(chain[i].data(), chain[i].data() + chain[i].size(), std::uint8_t{0x77});
    }
    return Containerize(BuildPlainAce(chain, 8));
  }();
  return texture;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Child {
  pid_t pid = -1;
  std::string err;  // where its standard error goes
};

// Starts `argv` with TMPDIR set to `tmpdir`, without a display, its output
// into files in `logs`.
Child Start(const std::vector<std::string>& argv, const std::string& tmpdir,
            const std::string& logs) {
  ChildSetUp setUp;
  setUp.argv = argv;
  setUp.out = logs + "/stdout";
  setUp.err = logs + "/stderr";
  setUp.environment = {"TMPDIR=" + tmpdir};
  return Child{StartChild(setUp), setUp.err};
}

// A rebuild of the large texture under a sanitizer takes a while; one that
// has not ended in five minutes hangs.
int WaitFor(const Child& child) { return WaitForChild(child.pid, std::chrono::minutes(5)); }

std::vector<std::string> Program(std::vector<std::string> tail) {
  tail.insert(tail.begin(), DIDEROZ_PROGRAM);
  return tail;
}

// rebuild_child with its set-up options, then the command line.
std::vector<std::string> Helper(std::vector<std::string> setUp, const std::vector<std::string>& line) {
  setUp.insert(setUp.begin(), REBUILD_CHILD);
  setUp.push_back("--");
  setUp.insert(setUp.end(), line.begin(), line.end());
  return setUp;
}

// A texture of a test in a folder of its own, with a private temporary
// folder and a place for the child's output.
struct Workplace {
  ScratchFolder folder;
  ScratchFolder temp;
  ScratchFolder logs;
  std::string texture = folder.File("t.ace");
};

// What an uninterrupted run of `argv` on the large texture writes, and how
// long it takes.
struct Reference {
  Bytes rebuilt;
  Clock::duration time{};
};

Reference RunToTheEnd(const std::vector<std::string>& argv, Workplace& place) {
  WriteBytes(place.texture, LargeTexture());
  const auto start = Clock::now();
  const int status = WaitFor(Start(argv, place.temp.path(), place.logs.path()));
  Reference reference{ReadBytes(place.texture), Clock::now() - start};
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(place.logs.File("stderr"));
  EXPECT_NE(reference.rebuilt, LargeTexture());
  return reference;
}

bool HasNameStartingWith(const ScratchFolder& folder, const std::string& prefix) {
  for (const std::string& name : folder.List()) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Starts `argv` on a fresh copy of the large texture and sends `signalNumber`
// `delay` after a name starting with `waitFor` has appeared in the texture's
// folder (when `waitFor` is not empty) or after its start. Gives the status.
int RunAndSignal(const std::vector<std::string>& argv, Workplace& place, int signalNumber,
                 Clock::duration delay, const std::string& waitFor) {
  const Child child = Start(argv, place.temp.path(), place.logs.path());
  if (!waitFor.empty()) {
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (!HasNameStartingWith(place.folder, waitFor) && Clock::now() < giveUp) {
      if (!StillRunning(child.pid, status)) return status;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  std::this_thread::sleep_for(delay);
  ::kill(child.pid, signalNumber);
  return WaitFor(child);
}

// What every end of a rebuild must leave: the old texture or the complete
// new one under its own name, and nothing else.
void ExpectOldOrNewAndNothingElse(const Workplace& place, const Bytes& rebuilt) {
  const Bytes now = ReadBytes(place.texture);
  EXPECT_TRUE(now == LargeTexture() || now == rebuilt) << "the texture is neither old nor new";
  EXPECT_EQ(place.folder.List(), std::vector<std::string>{"t.ace"});
  EXPECT_TRUE(place.temp.List().empty());
}

const double kMoments[] = {0.1, 0.3, 0.5, 0.7, 0.9};

Clock::duration Fraction(Clock::duration whole, double fraction) {
  return std::chrono::duration_cast<Clock::duration>(whole * fraction);
}

// Ctrl+C, SIGTERM and SIGHUP during a compressed rebuild: the process ends
// as the signal ends it (status 128 + signal), the texture is untouched or
// completely rebuilt, and no scratch file is left. The named scratch files
// of file systems without unnamed ones are what the handler must remove;
// the program itself shows that its start installs the handling.
TEST(InterruptTest, LeavesNoScratchFileAndEndsAsTheSignal) {
  struct Road {
    const char* name;
    std::vector<std::string> argv;
    bool named;
  };
  Workplace referencePlace;
  const std::vector<std::string> line = {referencePlace.texture};
  const Reference reference = RunToTheEnd(Program(line), referencePlace);

  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool named : {true, false}) {
      int interrupted = 0;
      for (const double moment : {0.0, 0.2, 0.5}) {
        SCOPED_TRACE(::testing::Message() << "signal " << signalNumber << (named ? ", named" : ", unnamed")
                                          << " scratch files, at " << moment);
        Workplace place;
        WriteBytes(place.texture, LargeTexture());
        const std::vector<std::string> argv =
            named ? Helper({"--named-files"}, {place.texture}) : Program({place.texture});
        const int status = RunAndSignal(argv, place, signalNumber, Fraction(reference.time, moment), named ? ".zlp" : "");
        if (WIFSIGNALED(status)) {
          EXPECT_EQ(WTERMSIG(status), signalNumber);
          ++interrupted;
        } else {
          // Only a rebuild that had already finished ends by itself.
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(place.logs.File("stderr"));
        }
        ExpectOldOrNewAndNothingElse(place, reference.rebuilt);
      }
      EXPECT_GT(interrupted, 0) << "no signal came during the rebuild";
    }
  }
}

// SIGKILL, which no handler sees, at several moments of a compressed
// rebuild: the new content has no name until the instant it replaces the
// texture, so nothing is left behind.
TEST(KillTest, LeavesNothingBehindAtAnyMoment) {
  Workplace referencePlace;
  const Reference reference = RunToTheEnd(Program({referencePlace.texture}), referencePlace);
  int killed = 0;
  for (const double moment : kMoments) {
    SCOPED_TRACE(::testing::Message() << "killed at " << moment);
    Workplace place;
    WriteBytes(place.texture, LargeTexture());
    const int status =
        RunAndSignal(Program({place.texture}), place, SIGKILL, Fraction(reference.time, moment), "");
    if (WIFSIGNALED(status)) ++killed;
    ExpectOldOrNewAndNothingElse(place, reference.rebuilt);
  }
  EXPECT_GT(killed, 0);
}

// A texture with a second name is rewritten in place, so both names keep
// sharing it. A kill at any moment leaves the old bytes, the new ones, or
// the old bytes in a backup named after the texture; a signal leaves the old
// texture or the new one and no backup, since it is held back while the
// texture is being rewritten. The moments are spread over the whole rebuild,
// and over the rewrite itself: once the backup has its name, the texture is
// rewritten (plain, so that the rewrite lasts).
TEST(KillTest, RewritingInPlaceKeepsTheOldBytesFindable) {
  Workplace referencePlace;
  const Reference reference = RunToTheEnd(Program({referencePlace.texture, "/u"}), referencePlace);
  const std::string backupStart = "t.ace.dideroz-backup-";
  struct Moment {
    double fraction;    // of the whole rebuild
    bool afterBackup;   // counted from the moment the backup has its name
  };
  const Moment moments[] = {{0.1, false}, {0.5, false}, {0.9, false}, {0.0, true},
                            {0.002, true}, {0.01, true}, {0.03, true}};
  for (const int signalNumber : {SIGKILL, SIGTERM}) {
    int caughtInTheRewrite = 0;
    for (const Moment& moment : moments) {
      SCOPED_TRACE(::testing::Message() << "signal " << signalNumber << " at " << moment.fraction
                                        << (moment.afterBackup ? " after the backup" : ""));
      Workplace place;
      WriteBytes(place.texture, LargeTexture());
      const std::string other = place.folder.File("other name.ace");
      ASSERT_EQ(::link(place.texture.c_str(), other.c_str()), 0);
      RunAndSignal(Program({place.texture, "/u"}), place, signalNumber, Fraction(reference.time, moment.fraction),
                   moment.afterBackup ? backupStart : "");

      const Bytes now = ReadBytes(place.texture);
      EXPECT_TRUE(ReadBytes(other) == now) << "the other name no longer shares the texture";
      std::vector<std::string> names = place.folder.List();
      std::erase(names, "other name.ace");
      std::erase(names, "t.ace");
      const bool half = now != LargeTexture() && now != reference.rebuilt;
      if (half || !names.empty()) ++caughtInTheRewrite;
      if (signalNumber != SIGKILL) {
        EXPECT_FALSE(half) << "a signal came through while the texture was rewritten";
        EXPECT_TRUE(names.empty()) << names.front();
      } else {
        // Only a backup may be left, holding the old bytes, and where the
        // texture is half rewritten there must be one.
        EXPECT_TRUE(!half || names.size() == 1u);
        for (const std::string& name : names) {
          EXPECT_EQ(name.rfind(backupStart, 0), 0u) << name;
          EXPECT_TRUE(ReadBytes(place.folder.File(name)) == LargeTexture()) << name << " is not the old texture";
        }
      }
      EXPECT_TRUE(place.temp.List().empty());
    }
    if (signalNumber == SIGKILL) {
      EXPECT_GT(caughtInTheRewrite, 0) << "no kill came while the texture was rewritten";
    }
  }
}

// ---------------------------------------------------------------------------
// Read-only mounts and ordinary users.

// A small texture for the runs that need no particular length of time.
Bytes SmallTexture() {
  std::vector<PixelArray> chain = IndependentChain(PictureLike(64, 1, 2));
  std::fill(chain[1].data(), chain[1].data() + chain[1].size(), std::uint8_t{0x55});
  return Containerize(BuildPlainAce(chain, 1));
}

struct Ran {
  int status;
  std::string err;
};

Ran RunChild(const std::vector<std::string>& argv, const Workplace& place) {
  const Child child = Start(argv, place.temp.path(), place.logs.path());
  const int status = WaitFor(child);
  return Ran{status, ReadText(child.err)};
}

bool CannotSetUp(const Ran& ran) { return WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == kCannotSetUp; }
bool Succeeded(const Ran& ran) { return WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0; }

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

TEST(ReadOnlyMountTest, GivesTheSystemsReason) {
  Workplace place;
  WriteBytes(place.texture, SmallTexture());
  const Ran ran = RunChild(Helper({"--read-only", place.folder.path()}, {place.texture, "/s"}), place);
  if (CannotSetUp(ran)) GTEST_SKIP() << "no read-only mount can be made here";
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 1);
  EXPECT_EQ(ran.err, "The file \"" + place.texture + "\" could not be zelopped: Read-only file system\n");
  EXPECT_EQ(ReadBytes(place.texture), SmallTexture());
}

// As an ordinary user: a texture that the user may write but whose owner or
// group the user cannot give a new file, or that sits in a folder the user
// may not write, is rewritten in place and keeps its owner, group and mode;
// nothing is left in its folder or in the temporary folder.
TEST(OrdinaryUserTest, RewritesInPlaceWhatANewFileCouldNotKeep) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a texture that another user owns";
  struct Row {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t textureMode;
    mode_t folderMode;
  };
  const Row rows[] = {
      {"owned by someone else", 0, 0, 0666, 0777},
      {"in a group the user is not in", kNobody, 0, 0664, 0777},
      {"in a folder the user may not write", kNobody, kNobody, 0644, 0755},
  };
  Workplace referencePlace;
  WriteBytes(referencePlace.texture, SmallTexture());
  ASSERT_TRUE(Succeeded(RunChild(Program({referencePlace.texture, "/s"}), referencePlace)));
  const Bytes rebuilt = ReadBytes(referencePlace.texture);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Workplace place;
    WriteBytes(place.texture, SmallTexture());
    ASSERT_EQ(::chown(place.texture.c_str(), row.owner, row.group), 0);
    ASSERT_EQ(::chmod(place.texture.c_str(), row.textureMode), 0);
    ASSERT_EQ(::chmod(place.folder.path().c_str(), row.folderMode), 0);
    ASSERT_EQ(::chmod(place.temp.path().c_str(), 0777), 0);
    const Ran ran = RunChild(Helper({"--user", std::to_string(kNobody)}, {place.texture, "/s"}), place);
    if (CannotSetUp(ran)) GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_TRUE(Succeeded(ran)) << ran.err;
    EXPECT_EQ(ReadBytes(place.texture), rebuilt);
    const struct stat info = StatOf(place.texture);
    EXPECT_EQ(info.st_uid, row.owner);
    EXPECT_EQ(info.st_gid, row.group);
    EXPECT_EQ(info.st_mode & 07777, row.textureMode);
    EXPECT_EQ(place.folder.List(), std::vector<std::string>{"t.ace"});
    EXPECT_TRUE(place.temp.List().empty());
  }
}

// Where the in-place road cannot stage the new content either (a folder
// and a temporary folder that the user may not write), the message names the
// texture and the system's reason, never a temporary name.
TEST(OrdinaryUserTest, AFailureNamesTheTextureAndLeavesItAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders another user may not write";
  Workplace place;
  WriteBytes(place.texture, SmallTexture());
  ASSERT_EQ(::chown(place.texture.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(place.folder.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(place.temp.path().c_str(), 0755), 0);
  const Ran ran = RunChild(Helper({"--user", std::to_string(kNobody)}, {place.texture, "/s"}), place);
  if (CannotSetUp(ran)) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 1);
  EXPECT_EQ(ran.err, "The file \"" + place.texture + "\" could not be zelopped: Permission denied\n");
  EXPECT_EQ(ReadBytes(place.texture), SmallTexture());
  EXPECT_EQ(place.folder.List(), std::vector<std::string>{"t.ace"});
}

}  // namespace
}  // namespace dideroz::testing
