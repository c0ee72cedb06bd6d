// Running out of memory on the single-file road is told like any other
// failure: a critical message naming the file, "not enough memory" as the
// reason, the texture as it was and nothing left beside it. Memory is made
// to run out by a budget on operator new, so every allocation of the road
// gets its turn to fail.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/ace_file.h"
#include "core/file_commands.h"
#include "support/allocation_watch.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScratchFolder;
using testing::ScriptedMessenger;

using testing::Texture;

// Every budget from a little to enough for the whole rebuild, in steps: the
// allocation that crosses it fails, wherever on the road that is (probe,
// load, the fresh file, the output, the deflater thread). Each run either
// rebuilds the texture or reports the one failure and leaves everything as
// it was.
TEST(OutOfMemoryTest, TheMainWindowsRebuildIsToldAtEveryAllocation) {
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed output" : "plain output");
    ScratchFolder folder;
    testing::PrivateTempDir temp;
    const std::string path = folder.File("t.ace");
    const Bytes input = testing::TextureBytes(Texture::Alpha256);
    ScriptedMessenger messenger;
    const int failures = testing::RunUnderGrowingBudgets(
        16 << 10, 32 << 10, 8 << 20,
        [&] {
          testing::WriteBytes(path, input);
          messenger = ScriptedMessenger();
          return RunRebuildCommand(path, FileCommand::Zelop, RebuildOptions{compress, false}, Settings{},
                                   messenger);
        },
        [&](bool rebuilt, std::uint64_t refusals) {
          if (rebuilt) {
            EXPECT_EQ(messenger.Texts(), std::vector<std::string>{kDoneText});
            const Bytes output = testing::ReadBytes(path);
            EXPECT_TRUE(testing::SamePlainTexture(compress ? testing::Uncontainerize(output) : output,
                                                  testing::ExpectedPlain(Texture::Alpha256, false)));
          } else {
            EXPECT_GT(refusals, 0u);
            ASSERT_EQ(messenger.shown().size(), 1u);
            EXPECT_EQ(messenger.shown()[0].text,
                      "The file \"" + path + "\" could not be zelopped: not enough memory");
            EXPECT_EQ(messenger.shown()[0].icon, Icon::Critical);
            EXPECT_TRUE(testing::ReadBytes(path) == input);
          }
          EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
          EXPECT_TRUE(temp.List().empty());
        });
    // The texture's own buffers lie far above the first budgets.
    EXPECT_GE(failures, 10);
  }
}

// A failure inside the deflater thread reaches the caller as the failure it
// is, and the fresh file it was writing is gone.
TEST(OutOfMemoryTest, AFailureInTheDeflaterThreadLeavesTheTextureAsItWas) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  const Bytes input = testing::TextureBytes(Texture::Alpha256);
  testing::WriteBytes(path, input);
  ScriptedMessenger messenger;
  AceFile failing(messenger);
  failing.SetCompressed(true);
  failing.SetCompressor([](std::span<const std::uint8_t>, const WaitForInput& wait, const ChunkSink& sink) -> std::int32_t {
    wait(0);
    sink(Bytes(5000, 0xAB));  // part of a container is out when memory runs out
    throw std::bad_alloc();
  });
  EXPECT_THROW(failing.ZelopFile(path, RebuildOptions{}), std::bad_alloc);
  EXPECT_TRUE(testing::ReadBytes(path) == input);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
}

#if !defined(DIDEROZ_UNDER_ASAN) && !defined(_WIN32)
// The bytes of address space this process has mapped.
std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

constexpr int kThreadsStillStart = 3;
constexpr const char* kChildPathVariable = "DIDEROZ_NO_THREAD_TEXTURE";

// The child's part, run in a fresh process of this program (so no stack of
// an earlier thread is kept for reuse): room for the rebuild's buffers, not
// for a thread's stack of 8 MiB. The exit status tells the parent.
TEST(OutOfMemoryChild, DISABLED_RebuildWithoutAThread) {
  const char* path = std::getenv(kChildPathVariable);
  if (path == nullptr) GTEST_SKIP();
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = MappedBytes() + (6 << 20);
  if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kThreadsStillStart);
  try {
    std::thread probe([] {});
    probe.join();
    ::_exit(kThreadsStillStart);
  } catch (const std::system_error&) {
  }
  DefaultAnswerMessenger quiet;
  AceFile texture(quiet);
  texture.SetCompressed(true);
  try {
    ::_exit(texture.ZelopFile(path, RebuildOptions{}) == 0 ? 0 : 1);
  } catch (...) {
    ::_exit(2);
  }
}
#endif

// When the system cannot start the deflater thread (here: no address space
// left for its stack), the compressed rebuild is made on the caller's
// thread and still succeeds.
TEST(OutOfMemoryTest, WithoutAThreadToSpareTheRebuildStillSucceeds) {
#if defined(DIDEROZ_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#elif defined(_WIN32)
  GTEST_SKIP() << "needs a POSIX address-space limit";
#else
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  testing::MakeTexture(path, Texture::Alpha256);
  testing::ChildSetUp setUp;
  setUp.argv = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                "--gtest_filter=OutOfMemoryChild.DISABLED_RebuildWithoutAThread"};
  setUp.environment = {std::string(kChildPathVariable) + "=" + path};
  const int status = testing::WaitForChild(testing::StartChild(setUp), std::chrono::minutes(5));
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kThreadsStillStart) GTEST_SKIP() << "cannot keep threads from starting here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(testing::SamePlainTexture(testing::Uncontainerize(testing::ReadBytes(path)),
                                        testing::ExpectedPlain(Texture::Alpha256, false)));
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
#endif
}

}  // namespace
}  // namespace dideroz
