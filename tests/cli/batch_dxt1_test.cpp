// Batch runs over DXT1 textures: refused without --dxt1, rebuilt with it
// under the rules of every other texture, and checked with their PSNR.
#include "cli/batch_mode.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/batch_work.h"
#include "core/dxt1_rebuild.h"
#include "support/dxt1_files.h"
#include "support/test_support.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

RunResult Batch(std::vector<std::string> arguments) {
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  result.status = RunBatchCommandLine(arguments, BatchStreams{out, err, false});
  result.out = out.str();
  result.err = err.str();
  return result;
}

// A plain DXT1 texture whose lower levels are noise: stale.
std::vector<std::uint8_t> StaleDxt1(std::int32_t side, std::int32_t cc, std::uint32_t seed) {
  Dxt1Fixture fixture;
  fixture.side = side;
  fixture.channelCount = cc;
  for (std::int32_t s = side; s >= 4; s /= 2) fixture.levels.push_back(NoiseBlocks(s, seed + static_cast<std::uint32_t>(s), cc == 4));
  return BuildDxt1Ace(fixture);
}

// The rebuilt plain form the core makes of a texture's plain form.
std::vector<std::uint8_t> RebuiltPlain(const std::vector<std::uint8_t>& plain) {
  const Dxt1Rebuilt rebuilt = RebuildDxt1(plain);
  EXPECT_EQ(rebuilt.refusal, "");
  return rebuilt.plain;
}

// "t<i>.ace". (GCC 12 warns falsely about a literal joined to a temporary
// string with +.)
std::string NameOf(int i) {
  std::string name = "t";
  name += std::to_string(i);
  name += ".ace";
  return name;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BatchDxt1 : public ::testing::Test {
 protected:
  void SetUp() override {
    plain3_ = StaleDxt1(32, 3, 1);
    plain4_ = StaleDxt1(64, 4, 2);
    WriteBytes(File("opaque.ace"), plain3_);
    WriteBytes(File("trans.ace"), Containerize(plain4_));
  }
  std::string File(const std::string& name) const { return folder_.File(name); }

  ScratchFolder folder_;
  std::vector<std::uint8_t> plain3_;
  std::vector<std::uint8_t> plain4_;
};

TEST_F(BatchDxt1, WithoutTheOptionTheyAreRefusedWithTheReasonAndUntouched) {
  const RunResult run = Batch({"--json", folder_.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "\"description\":\"DXT1, opaque\",\"action\":\"rebuild\",\"result\":\"refused\","
                                "\"reason\":\"DXT1: its lower levels are rebuilt only with --dxt1\""))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "\"description\":\"DXT1, trans (compressed)\",\"action\":\"rebuild\","
                                "\"result\":\"refused\",\"reason\":\"DXT1: its lower levels are rebuilt only with --dxt1\""))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "psnr_db"));
  EXPECT_EQ(ReadBytes(File("opaque.ace")), plain3_);
  EXPECT_EQ(Uncontainerize(ReadBytes(File("trans.ace"))), plain4_);
}

// In place, compressed unless -u; a second run finds them already current
// and writes nothing; -o writes copies and leaves the originals.
TEST_F(BatchDxt1, RebuiltInPlaceThenAlreadyCurrent) {
  RunResult run = Batch({"--dxt1", folder_.path()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "2 textures: 2 rebuilt, 0 already current, 0 refused, 0 failed")) << run.out;
  EXPECT_EQ(Uncontainerize(ReadBytes(File("opaque.ace"))), RebuiltPlain(plain3_));
  EXPECT_EQ(Uncontainerize(ReadBytes(File("trans.ace"))), RebuiltPlain(plain4_));

  const auto written = fs::last_write_time(fs::path(File("trans.ace")));
  run = Batch({"--dxt1", folder_.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "2 textures: 0 rebuilt, 2 already current")) << run.out;
  EXPECT_EQ(fs::last_write_time(fs::path(File("trans.ace"))), written);

  run = Batch({"--dxt1", "-u", folder_.path()});
  EXPECT_TRUE(Contains(run.out, "2 textures: 2 rebuilt")) << run.out;
  EXPECT_EQ(ReadBytes(File("trans.ace")), RebuiltPlain(plain4_));
  run = Batch({"--dxt1", "-u", folder_.path()});
  EXPECT_TRUE(Contains(run.out, "2 textures: 0 rebuilt, 2 already current")) << run.out;
}

TEST_F(BatchDxt1, CopiesBelowTheOutputFolder) {
  const std::string out = File("copies");
  const RunResult run = Batch({"--dxt1", "-u", "-o", out, File("trans.ace")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadBytes(out + ScratchFolder::kSeparator + "trans.ace"), RebuiltPlain(plain4_));
  EXPECT_EQ(Uncontainerize(ReadBytes(File("trans.ace"))), plain4_);
}

// --check: stale until rebuilt, then current; the PSNR in JSON and in the
// verbose lines, and none for the raster textures.
TEST_F(BatchDxt1, CheckTellsStaleAndThePsnr) {
  WriteBytes(File("raster.ace"), BuildPlainAce({PictureLike(8, 0), PictureLike(4, 0), PictureLike(2, 0), PictureLike(1, 0)}, 0));
  RunResult run = Batch({"-n", "--dxt1", "--json", File("opaque.ace"), File("raster.ace")});
  EXPECT_EQ(run.status, 1);
  const double psnr = RebuildDxt1(plain3_, true).psnrDb.value();
  char expected[128];
  std::snprintf(expected, sizeof expected, "\"result\":\"stale\",\"reason\":null,\"psnr_db\":%.2f,", psnr);
  EXPECT_TRUE(Contains(run.out, expected)) << run.out;
  EXPECT_EQ(run.out.find("psnr_db"), run.out.rfind("psnr_db")) << "a PSNR for the raster texture";

  run = Batch({"-nv", "--dxt1", File("opaque.ace")});
  std::snprintf(expected, sizeof expected, "  DXT1, opaque  stale mips  PSNR %.2f dB\n", psnr);
  EXPECT_TRUE(Contains(run.out, expected)) << run.out;
  run = Batch({"-n", "--dxt1", File("opaque.ace")});
  EXPECT_FALSE(Contains(run.out, "PSNR")) << run.out;

  ASSERT_EQ(Batch({"--dxt1", "-q", folder_.path()}).status, 0);
  run = Batch({"-n", "--dxt1", folder_.path()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "DXT1, trans (compressed)  mips current")) << run.out;
}

#ifndef _WIN32
// A read-only DXT1 texture fails unless -f clears its mark, as any other.
TEST_F(BatchDxt1, AReadOnlyTextureOnlyWithForce) {
  const fs::path path(File("opaque.ace"));
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  RunResult run = Batch({"--dxt1", "--json", File("opaque.ace")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, std::string("\"result\":\"failed\",\"reason\":\"") + kReadOnlyReason)) << run.out;
  EXPECT_EQ(ReadBytes(File("opaque.ace")), plain3_);
  run = Batch({"--dxt1", "-f", "-u", File("opaque.ace")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadBytes(File("opaque.ace")), RebuiltPlain(plain3_));
}
#endif

// Lower levels that equal the chain exactly (one flat colour that 5:6:5
// holds) have no finite PSNR: "inf".
TEST_F(BatchDxt1, LowerLevelsEqualToTheChainAreInfinitelyClose) {
  Dxt1Fixture fixture;
  fixture.side = 16;
  for (std::int32_t s = 16; s >= 4; s /= 2) {
    fixture.levels.emplace_back(static_cast<std::size_t>(s / 4 * (s / 4)), MakeBlock(0x7BEF, 0x7BEF, {}));
  }
  fixture.raw2 = {123, 123, 125, 125, 123, 123, 123, 123, 125, 125, 123, 123};
  fixture.raw1 = {123, 125, 123};
  WriteBytes(File("flat.ace"), BuildDxt1Ace(fixture));
  const RunResult run = Batch({"-nv", "--dxt1", "--json", File("flat.ace")});
  EXPECT_TRUE(Contains(run.out, "\"psnr_db\":\"inf\",")) << run.out;
}

// A DXT1 file that does not match the layout is refused with why, and left
// as it is; -t with --dxt1 is noted once.
TEST_F(BatchDxt1, ABrokenLayoutIsRefusedAndTheMaskOptionNoted) {
  std::vector<std::uint8_t> broken = plain3_;
  broken.push_back(0);
  WriteBytes(File("broken.ace"), broken);
  const RunResult run = Batch({"--dxt1", "-t", "--json", folder_.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "\"result\":\"refused\",\"reason\":\"DXT1: bytes follow its last level: the file "
                                "is longer than 951\""))
      << run.out;
  EXPECT_EQ(ReadBytes(File("broken.ace")), broken);

  // A DXT1 head on a file far longer than any DXT1 texture: not read.
  const std::string huge = File("huge.ace");
  WriteSparseFile(huge, plain3_, std::uint64_t{1} << 30);
  const RunResult hugeRun = Batch({"--dxt1", "--json", huge});
  EXPECT_TRUE(Contains(hugeRun.out, "\"reason\":\"DXT1: the file is longer than any DXT1 texture\"")) << hugeRun.out;
  EXPECT_EQ(run.err, "dideroz: -t has no meaning for DXT1 textures; they are rebuilt without it\n");
}

// The same bytes whatever the number of jobs.
TEST(BatchDxt1Jobs, OneJobAndEightWriteTheSame) {
  const auto plant = [](const ScratchFolder& tree) {
    for (int i = 0; i < 24; ++i) {
      const std::int32_t side = 4 << (i % 6);
      const std::vector<std::uint8_t> plain = StaleDxt1(side, 3 + i % 2, static_cast<std::uint32_t>(i));
      WriteBytes(tree.File(NameOf(i)), i % 3 == 0 ? Containerize(plain) : plain);
    }
  };
  ScratchFolder one;
  ScratchFolder eight;
  plant(one);
  plant(eight);
  EXPECT_EQ(Batch({"--dxt1", "-q", "-j", "1", one.path()}).status, 0);
  EXPECT_EQ(Batch({"--dxt1", "-q", "-j", "8", eight.path()}).status, 0);
  for (int i = 0; i < 24; ++i) {
    const std::string name = NameOf(i);
    EXPECT_EQ(ReadBytes(one.File(name)), ReadBytes(eight.File(name))) << name;
  }
}

}  // namespace
}  // namespace dideroz::testing
