// The batch mode as a whole process, ended from outside while many workers
// rebuild: by a signal, by a reader that goes away, by a full output, and
// started with little address space. Every texture is then the old one or
// the new one, nothing is left beside it, and the process ends the way the
// event asks. Each child is bounded in time: one that hangs is killed and
// the test fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace dideroz::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kTextures = 48;
constexpr auto kBound = std::chrono::seconds(60);

// A compressed texture whose lower levels are stale, so a rebuild changes
// it, and large enough that 48 of them keep eight workers busy a while.
const Bytes& OldTexture() {
  static const Bytes texture = [] {
    std::vector<PixelArray> chain = IndependentChain(PictureLike(512, 8, 3));
    for (std::size_t i = 1; i < chain.size(); ++i) {
      std::fill(chain[i].data(), chain[i].data() + chain[i].size(), std::uint8_t{0x33});
    }
    return Containerize(BuildPlainAce(chain, 8));
  }();
  return texture;
}

std::string Name(int i) {
  std::string name = "t";
  name += std::to_string(100 + i);
  name += ".ace";
  return name;
}

// The tree a run works on, a private temporary folder, the child's logs;
// with `links`, a second name for every texture outside the tree, so each
// is rewritten in place.
struct Place {
  explicit Place(bool withLinks) : links(withLinks) {
    for (int i = 0; i < kTextures; ++i) {
      WriteBytes(tree.File(Name(i)), OldTexture());
      if (links) {
        EXPECT_EQ(::link(tree.File(Name(i)).c_str(), others.File(Name(i)).c_str()), 0);
      }
    }
  }
  bool links;
  ScratchFolder tree;
  ScratchFolder others;
  ScratchFolder temp;
  ScratchFolder logs;
};

struct Limits {
  rlim_t addressSpace = RLIM_INFINITY;
};

// Starts `argv` with its standard output on `outFd` (or a log file when it
// is -1), standard error in a log file, TMPDIR the place's own, no display.
pid_t Start(const std::vector<std::string>& argv, const Place& place, int outFd = -1,
            Limits limits = {}) {
  ChildSetUp setUp;
  setUp.argv = argv;
  setUp.outFd = outFd;
  setUp.out = place.logs.File("out");
  setUp.err = place.logs.File("err");
  setUp.environment = {"TMPDIR=" + place.temp.path()};
  setUp.addressSpace = limits.addressSpace;
  return StartChild(setUp);
}

// The child's status once it has ended; one still running after the bound
// is killed, and the test fails.
int WaitBounded(pid_t child) { return WaitForChild(child, kBound); }

std::string Text(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Program(std::vector<std::string> tail) {
  tail.insert(tail.begin(), DIDEROZ_PROGRAM);
  return tail;
}

std::vector<std::string> Helper(bool named, const std::vector<std::string>& line) {
  std::vector<std::string> argv = {REBUILD_CHILD};
  if (named) argv.push_back("--named-files");
  argv.push_back("--");
  argv.insert(argv.end(), line.begin(), line.end());
  return argv;
}

// What a rebuild writes for the old texture, and how long a whole run
// takes.
struct Reference {
  Bytes rebuilt;
  Clock::duration time{};
};

const Reference& TheReference() {
  static const Reference reference = [] {
    Place place(false);
    const auto start = Clock::now();
    const int status = WaitBounded(Start(Program({"-r", "-j", "8", place.tree.path()}), place));
    Reference made{ReadBytes(place.tree.File(Name(0))), Clock::now() - start};
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(place.logs.File("err"));
    EXPECT_NE(made.rebuilt, OldTexture());
    return made;
  }();
  return reference;
}

// Every texture old or new, its other name still sharing it, nothing else
// in the tree or the temporary folder. Gives how many are new.
int ExpectOldOrNewAndNothingElse(const Place& place) {
  const Bytes& rebuilt = TheReference().rebuilt;
  std::vector<std::string> expected;
  int renewed = 0;
  for (int i = 0; i < kTextures; ++i) {
    expected.push_back(Name(i));
    const Bytes now = ReadBytes(place.tree.File(Name(i)));
    EXPECT_TRUE(now == OldTexture() || now == rebuilt) << Name(i) << " is neither old nor new";
    if (now == rebuilt) ++renewed;
    if (place.links) {
      struct stat one {}, other {};
      ::stat(place.tree.File(Name(i)).c_str(), &one);
      ::stat(place.others.File(Name(i)).c_str(), &other);
      EXPECT_EQ(one.st_ino, other.st_ino) << Name(i) << " lost its other name";
    }
  }
  EXPECT_EQ(place.tree.List(), expected);
  EXPECT_TRUE(place.temp.List().empty());
  return renewed;
}

// SIGINT, SIGTERM and SIGHUP at moments spread over a run of eight workers,
// with unnamed scratch files and with named ones (a file system without
// unnamed files), on the road that replaces textures and on the one that
// rewrites them in place: the process ends as the signal ends it, and no
// scratch file or backup is left.
TEST(BatchProcessTest, ASignalAtAnyMomentLeavesEveryTextureOldOrNew) {
  const Reference& reference = TheReference();
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  const double moments[] = {0.05, 0.2, 0.4, 0.6, 0.8};
  for (const bool named : {false, true}) {
    for (const bool inPlace : {false, true}) {
      int interrupted = 0;
      for (std::size_t m = 0; m < std::size(moments); ++m) {
        const int signalNumber = signals[m % std::size(signals)];
        SCOPED_TRACE(::testing::Message() << (named ? "named" : "unnamed") << " scratch files, "
                                          << (inPlace ? "in place" : "replaced") << ", signal "
                                          << signalNumber << " at " << moments[m]);
        Place place(inPlace);
        const pid_t child = Start(Helper(named, {"-r", "-j", "8", place.tree.path()}), place);
        std::this_thread::sleep_for(
            std::chrono::duration_cast<Clock::duration>(reference.time * moments[m]));
        ::kill(child, signalNumber);
        const int status = WaitBounded(child);
        if (WIFSIGNALED(status)) {
          EXPECT_EQ(WTERMSIG(status), signalNumber);
          ++interrupted;
        } else {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(place.logs.File("err"));
        }
        ExpectOldOrNewAndNothingElse(place);
      }
      EXPECT_GT(interrupted, 0) << "no signal came during the run";
    }
  }
}

// `dideroz -r --json tree | head -1`: the reader goes after one line. The
// run finishes the textures in flight, starts no other, writes nothing
// more, and ends with the status a shell shows for a closed pipe.
TEST(BatchProcessTest, AClosedPipeStopsTheRunQuietly) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "replaced");
    Place place(inPlace);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);  // the child keeps no reading end
    const pid_t child = Start(Program({"-r", "--json", "-j", "8", place.tree.path()}), place, pipeFds[1]);
    ::close(pipeFds[1]);
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(pipeFds[0]);
    const int status = WaitBounded(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 141) << status;
    EXPECT_EQ(Text(place.logs.File("err")), "");
    const int renewed = ExpectOldOrNewAndNothingElse(place);
    EXPECT_GE(renewed, 1);
    EXPECT_LT(renewed, kTextures) << "the run went on after its reader had gone";
  }
}

// Standard output on a full disk: the run stops as on a closed pipe, and
// says why with status 1. The single-file form has rebuilt its texture by
// the time its message fails, and fails all the same.
TEST(BatchProcessTest, AFullOutputIsAWriteError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  for (const bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "batch" : "single file");
    Place place(false);
    const int full = ::open("/dev/full", O_WRONLY);
    const std::vector<std::string> line =
        batch ? Program({"-r", "-j", "8", place.tree.path()}) : Program({place.tree.File(Name(0))});
    const pid_t child = Start(line, place, full);
    ::close(full);
    const int status = WaitBounded(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(Text(place.logs.File("err")), "dideroz: write error: No space left on device\n");
    const int renewed = ExpectOldOrNewAndNothingElse(place);
    if (!batch) {
      EXPECT_EQ(renewed, 1);
    }
  }
}

// Under address-space limits from 24 MiB up, where not every worker's
// thread fits: the run goes on with the threads it has (said once on
// standard error), every texture is old or new, and the summary comes.
TEST(BatchProcessTest, LittleAddressSpaceStillEndsWithASummary) {
#ifdef DIDEROZ_SANITIZER_RESERVES_ADDRESS_SPACE
  GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#endif
  constexpr rlim_t kMiB = rlim_t{1} << 20;
  const std::regex summary("[0-9]+ textures: [0-9]+ rebuilt, [0-9]+ already current, [0-9]+ refused, "
                           "[0-9]+ failed(; [^\n]*)? in [0-9.]+ s\n$");
  bool fewerSaid = false;
  for (const rlim_t limit : {24 * kMiB, 32 * kMiB, 40 * kMiB, 48 * kMiB, 64 * kMiB}) {
    SCOPED_TRACE(std::to_string(limit / kMiB) + " MiB");
    Place place(false);
    const int status = WaitBounded(Start(Program({"-r", "-j", "8", place.tree.path()}), place, -1, {limit}));
    const std::string out = Text(place.logs.File("out"));
    const std::string err = Text(place.logs.File("err"));
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1))
        << status << ": " << err;
    EXPECT_TRUE(std::regex_search(out, summary)) << out << err;
    // Each shortage is said once at most.
    for (const char* note : {"dideroz: the system gave threads for only ",
                             "dideroz: the system gave no thread to compress"}) {
      const std::size_t said = err.find(note);
      if (said == std::string::npos) continue;
      EXPECT_EQ(err.find(note, said + 1), std::string::npos) << "said twice: " << err;
    }
    if (err.find("dideroz: the system gave threads for only ") != std::string::npos) fewerSaid = true;
    ExpectOldOrNewAndNothingElse(place);
  }
  EXPECT_TRUE(fewerSaid) << "no limit was low enough to hold back a worker";
}

}  // namespace
}  // namespace dideroz::testing
