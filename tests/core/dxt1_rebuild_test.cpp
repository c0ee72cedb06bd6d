#include "core/dxt1_rebuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/dxt1_files.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using testing::Block;
using testing::BuildDxt1Ace;
using testing::DecodeBlocks;
using testing::Dxt1Fixture;
using testing::Get32;
using testing::IndependentChain;
using testing::MakeBlock;
using testing::NoiseBlocks;

// A DXT1 file of `top` blocks whose lower levels are noise, so a rebuild
// that kept them would show.
std::vector<std::uint8_t> StaleFile(std::int32_t side, std::int32_t cc, const std::vector<Block>& top) {
  Dxt1Fixture fixture;
  fixture.side = side;
  fixture.channelCount = cc;
  fixture.levels.push_back(top);
  for (std::int32_t s = side / 2; s >= 4; s /= 2) fixture.levels.push_back(NoiseBlocks(s, static_cast<std::uint32_t>(s), cc == 4));
  fixture.raw2.assign(cc == 4 ? 14 : 12, 0x5A);
  fixture.raw1.assign(cc == 4 ? 4 : 3, 0xA5);
  return BuildDxt1Ace(fixture);
}

Dxt1Rebuilt Rebuilt(const std::vector<std::uint8_t>& file, bool measure = false) {
  Dxt1Rebuilt rebuilt = RebuildDxt1(file, measure);
  EXPECT_EQ(rebuilt.refusal, "");
  return rebuilt;
}

// The start of each level in a file, from its own offset table.
std::size_t LevelAt(const std::vector<std::uint8_t>& file, std::size_t level) {
  return Get32(file, 168 + 16 * std::size_t{file[36]} + 4 * level) + 16;
}

// Level `k` of a written file read by the test alone: blocks decoded, raw
// rows unpacked (mask bytes as coverage 0 / 255).
PixelArray LevelOf(const std::vector<std::uint8_t>& file, std::size_t k) {
  const auto side = static_cast<std::int32_t>(Get32(file, 24) >> k);
  const bool punch = file[36] == 4;
  const std::size_t at = LevelAt(file, k);
  if (side >= 4) return DecodeBlocks(file, at + 4, side, punch);
  PixelArray pixels(side, side, punch ? 4 : 3);
  const std::size_t row = 3 * static_cast<std::size_t>(side) + (punch ? 1 : 0);
  for (std::int32_t y = 0; y < side; ++y) {
    for (std::int32_t x = 0; x < side; ++x) {
      for (int c = 0; c < 3; ++c) pixels.at(y, x, c) = file[at + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(c * side + x)];
      if (punch) pixels.at(y, x, 3) = (file[at + static_cast<std::size_t>(y) * row + 3 * static_cast<std::size_t>(side)] & (0x80 >> x)) ? 255 : 0;
    }
  }
  return pixels;
}

TEST(Dxt1Rebuild, KeepsTheTopBlocksAndWritesTheFullLayout) {
  for (std::int32_t cc : {3, 4}) {
    const std::vector<std::uint8_t> input = StaleFile(64, cc, NoiseBlocks(64, 3, cc == 4));
    const Dxt1Rebuilt rebuilt = Rebuilt(input);
    const std::vector<std::uint8_t>& out = rebuilt.plain;
    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(Get32(out, 20), 0x11u);
    EXPECT_EQ(std::string(out.begin() + 60, out.begin() + 87), "----Zelopped by DiderOz----");
    const std::size_t top = LevelAt(input, 0);
    ASSERT_EQ(LevelAt(out, 0), top);
    EXPECT_TRUE(std::equal(input.begin() + static_cast<std::ptrdiff_t>(top),
                           input.begin() + static_cast<std::ptrdiff_t>(LevelAt(input, 1)),
                           out.begin() + static_cast<std::ptrdiff_t>(top)));
    EXPECT_FALSE(rebuilt.lowerLevelsSame);
    // Rebuilt once, the texture is current: the same bytes again.
    const Dxt1Rebuilt again = Rebuilt(out);
    EXPECT_TRUE(again.lowerLevelsSame);
    EXPECT_EQ(again.plain, out);
  }
}

// The raw 2 x 2 and 1 x 1 levels are exactly the box chain of the decoded
// top level, computed by the test on its own: so the chain runs at full
// precision from the top, never through an encoded level.
TEST(Dxt1Rebuild, TheRawLevelsAreTheBoxChainOfTheDecodedTop) {
  for (std::int32_t cc : {3, 4}) {
    for (std::int32_t side : {4, 8, 64, 256}) {
      SCOPED_TRACE("side " + std::to_string(side) + ", channelCount " + std::to_string(cc));
      const std::vector<std::uint8_t> input = StaleFile(side, cc, NoiseBlocks(side, 11, cc == 4));
      const std::vector<std::uint8_t> out = Rebuilt(input).plain;
      const std::vector<PixelArray> chain = IndependentChain(DecodeBlocks(input, LevelAt(input, 0) + 4, side, cc == 4));
      const std::size_t levels = chain.size();
      for (std::size_t k = levels - 2; k < levels; ++k) {
        PixelArray expected = chain[k];
        // The mask bit holds only whether the coverage is above 127.
        if (cc == 4) {
          for (std::int32_t y = 0; y < expected.rows(); ++y) {
            for (std::int32_t x = 0; x < expected.columns(); ++x) expected.at(y, x, 3) = expected.at(y, x, 3) > 127 ? 255 : 0;
          }
        }
        EXPECT_EQ(LevelOf(out, k), expected) << "level " << k;
      }
      // Unused mask bits stay 0.
      if (cc == 4) {
        EXPECT_EQ(out[LevelAt(out, levels - 2) + 6] & 0x3F, 0);
        EXPECT_EQ(out.back() & 0x7F, 0);
      }
    }
  }
}

// Top-level blocks whose texel (x, y) is clear where `clear` says so, the
// others in picture-like colours of 3-colour blocks.
std::vector<Block> CoverageBlocks(std::int32_t side, const std::function<bool(int, int)>& clear) {
  std::vector<Block> blocks;
  for (int by = 0; by < side / 4; ++by) {
    for (int bx = 0; bx < side / 4; ++bx) {
      const auto c0 = static_cast<std::uint16_t>(((bx * 2) & 31) << 11 | ((by * 3) & 63) << 5 | 8);
      const auto c1 = static_cast<std::uint16_t>(c0 | 0x07E0);
      std::array<int, 16> indices{};
      for (int t = 0; t < 16; ++t) indices[static_cast<std::size_t>(t)] = clear(4 * bx + t % 4, 4 * by + t / 4) ? 3 : (t * 7 + bx) % 3;
      blocks.push_back(MakeBlock(c0, c1, indices));
    }
  }
  return blocks;
}

// A texel of a rebuilt block level is clear exactly where the box chain of
// the top's coverage is below 128, however fine the holes are; and an
// opaque texture's lower levels never use index 3 of a 3-colour block.
TEST(Dxt1Rebuild, PunchThroughIsExactAndOpaqueStaysOpaque) {
  const std::int32_t side = 64;
  const std::pair<const char*, std::function<bool(int, int)>> pictures[] = {
      {"holes", [](int x, int y) { return (x - 30) * (x - 30) + (y - 22) * (y - 22) < 150 || (x > 50 && y > 40); }},
      {"thin lines", [](int x, int y) { return x % 7 == 3 || y % 11 == 0 || x == y; }},
      {"single clear texels", [](int x, int y) { return (x * 37 + y * 11) % 29 == 0; }},
      {"all clear", [](int, int) { return true; }},
  };
  for (const auto& [name, clear] : pictures) {
    SCOPED_TRACE(name);
    const std::vector<Block> top = CoverageBlocks(side, clear);
    const std::vector<std::uint8_t> trans = Rebuilt(StaleFile(side, 4, top)).plain;
    const std::vector<PixelArray> chain = IndependentChain(DecodeBlocks(trans, LevelAt(trans, 0) + 4, side, true));
    for (std::size_t k = 1; chain[k].rows() >= 4; ++k) {
      const PixelArray decoded = LevelOf(trans, k);
      for (std::int32_t y = 0; y < decoded.rows(); ++y) {
        for (std::int32_t x = 0; x < decoded.columns(); ++x) {
          ASSERT_EQ(decoded.at(y, x, 3) == 0, chain[k].at(y, x, 3) < 128) << "level " << k << " at " << x << ", " << y;
        }
      }
    }

    const std::vector<std::uint8_t> opaque = Rebuilt(StaleFile(side, 3, top)).plain;
    for (std::size_t k = 1; (side >> k) >= 4; ++k) {
      const std::size_t at = LevelAt(opaque, k) + 4;
      const std::size_t blocks = static_cast<std::size_t>((side >> k) / 4) * static_cast<std::size_t>((side >> k) / 4);
      for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t block = at + 8 * b;
        const int c0 = opaque[block] | opaque[block + 1] << 8;
        const int c1 = opaque[block + 2] | opaque[block + 3] << 8;
        if (c0 > c1) continue;
        const std::uint32_t bits = Get32(opaque, block + 4);
        for (int t = 0; t < 16; ++t) ASSERT_NE((bits >> (2 * t)) & 3, 3u) << "level " << k << " block " << b;
      }
    }
  }
}

// The PSNR of the present lower levels is that of the test's own decode
// against its own box chain of the decoded top, every lower level pooled.
TEST(Dxt1Rebuild, MeasuresThePresentLowerLevelsAgainstTheChain) {
  for (std::int32_t cc : {3, 4}) {
    const std::int32_t side = 32;
    const std::vector<std::uint8_t> input = StaleFile(side, cc, NoiseBlocks(side, 21, cc == 4));
    const Dxt1Rebuilt rebuilt = Rebuilt(input, true);
    const std::vector<PixelArray> chain = IndependentChain(DecodeBlocks(input, LevelAt(input, 0) + 4, side, cc == 4));
    double squares = 0;
    double count = 0;
    for (std::size_t k = 1; k < chain.size(); ++k) {
      const PixelArray present = LevelOf(input, k);
      for (std::int32_t y = 0; y < present.rows(); ++y) {
        for (std::int32_t x = 0; x < present.columns(); ++x) {
          for (int c = 0; c < 3; ++c) {
            const double d = present.at(y, x, c) - chain[k].at(y, x, c);
            squares += d * d;
            count += 1;
          }
        }
      }
    }
    ASSERT_TRUE(rebuilt.psnrDb.has_value());
    EXPECT_NEAR(*rebuilt.psnrDb, 10 * std::log10(255.0 * 255.0 * count / squares), 1e-9);
  }
}

TEST(Dxt1Rebuild, RefusesAFileThatDoesNotMatchTheLayout) {
  std::vector<std::uint8_t> file = StaleFile(16, 3, NoiseBlocks(16, 1, false));
  file.pop_back();
  const Dxt1Rebuilt rebuilt = RebuildDxt1(file, true);
  EXPECT_EQ(rebuilt.refusal, "the file ends before its last level, at byte 430");
  EXPECT_TRUE(rebuilt.plain.empty());
}

}  // namespace
}  // namespace dideroz
