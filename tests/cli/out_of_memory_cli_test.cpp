// The command line out of memory: the real program under an address-space
// limit on the largest texture, and the command-line road with every
// allocation made to fail in turn. Either way: status 1, a message naming
// the file with "not enough memory", the texture as it was, nothing beside
// it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/ace_file.h"
#include "core/probe.h"
#include "support/allocation_watch.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/texture_files.h"

namespace dideroz::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(OutOfMemoryCommandLineTest, EveryAllocationThatFailsIsToldWithStatusOne) {
  ScratchFolder folder;
  PrivateTempDir temp;
  const std::string path = folder.File("t.ace");
  const Bytes input = TextureBytes(Texture::Alpha256);
  ScriptedMessenger messenger;
  std::optional<int> status;
  const int failures = RunUnderGrowingBudgets(
      16 << 10, 32 << 10, 8 << 20,
      [&] {
        WriteBytes(path, input);
        messenger = ScriptedMessenger();
        Settings settings;
        status = ProcessCommandLine({path}, settings, messenger);
        return status == kExitRebuilt;
      },
      [&](bool rebuilt, std::uint64_t refusals) {
        if (rebuilt) {
          EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"  Success!       "});
          EXPECT_TRUE(SamePlainTexture(Uncontainerize(ReadBytes(path)), ExpectedPlain(Texture::Alpha256, false)));
        } else {
          EXPECT_GT(refusals, 0u);
          EXPECT_EQ(status, kExitNotRebuilt);
          EXPECT_EQ(messenger.Texts(),
                    std::vector<std::string>{"The file \"" + path + "\" could not be zelopped: not enough memory"});
          EXPECT_TRUE(ReadBytes(path) == input);
        }
        EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
        EXPECT_TRUE(temp.List().empty());
      });
  EXPECT_GE(failures, 10);
}

#ifndef DIDEROZ_UNDER_ASAN
struct ChildRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs the program on `texture` without a display, its address space
// limited to `limit` bytes.
ChildRun RunLimited(const std::string& texture, rlim_t limit, const ScratchFolder& logs) {
  ChildSetUp setUp;
  setUp.argv = {DIDEROZ_EXECUTABLE, texture};
  setUp.out = logs.File("out");
  setUp.err = logs.File("err");
  setUp.addressSpace = limit;
  ChildRun run;
  const int status = WaitForChild(StartChild(setUp), std::chrono::minutes(5));
  if (status == -1) return run;
  run.status = ShellStatus(status);
  run.out = Slurp(setUp.out);
  run.err = Slurp(setUp.err);
  return run;
}

constexpr rlim_t kMiB = rlim_t{1} << 20;
#endif

// The largest texture under limits that rise from where the program only
// just starts, through every stage of the rebuild (reading, the levels
// below the top, the fresh file beside it, the deflater thread), until one
// is enough: each run before is a clear failure.
TEST(OutOfMemoryCommandLineTest, TheProgramUnderAnAddressSpaceLimitFailsCleanly) {
#ifdef DIDEROZ_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  ScratchFolder folder;
  ScratchFolder logs;
  // The least address space the program needs for a small texture.
  const std::string small = folder.File("small.ace");
  rlim_t low = 16 * kMiB, high = 1024 * kMiB;
  while (high - low > 2 * kMiB) {
    const rlim_t middle = (low + high) / 2;
    MakeTexture(small, Texture::Alpha);
    (RunLimited(small, middle, logs).status == 0 ? high : low) = middle;
  }
  std::filesystem::remove(small);
  const rlim_t startup = high;

  const std::string path = folder.File("largest.ace");
  DefaultAnswerMessenger quiet;
  AceFile writer(quiet);
  PixelArray top(4096, 4096, 4);
  for (std::size_t i = 0; i < top.size(); ++i) top.data()[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  writer.SetTopLevel(std::move(top), 8);
  const Bytes original = writer.BuildPlainFile();

  // A failed run leaves the file as it was, which each run checks; so the
  // next run starts from the original too.
  WriteBytes(path, original);
  int failures = 0;
  bool rebuilt = false;
  for (rlim_t limit = startup + 24 * kMiB; !rebuilt && limit < startup + 1024 * kMiB; limit += 24 * kMiB) {
    SCOPED_TRACE(std::to_string(limit / kMiB) + " MiB");
    const ChildRun run = RunLimited(path, limit, logs);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << ": " << run.err;
    rebuilt = run.status == 0;
    if (!rebuilt) {
      ++failures;
      EXPECT_EQ(run.err, "The file \"" + path + "\" could not be zelopped: not enough memory\n");
      EXPECT_EQ(run.out, "");
      ASSERT_TRUE(ReadBytes(path) == original);
    } else {
      EXPECT_EQ(run.out, "  Success!       \n");
      const ProbedTexture probed = ProbeForRebuild(path, true);
      EXPECT_EQ(probed.code, 261);
      EXPECT_TRUE(probed.plain == original);
    }
    EXPECT_EQ(folder.List(), std::vector<std::string>{"largest.ace"});
  }
  EXPECT_TRUE(rebuilt);
  EXPECT_GE(failures, 3);
#endif
}

}  // namespace
}  // namespace dideroz::testing
