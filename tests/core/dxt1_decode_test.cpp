#include "core/dxt1_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/dxt1_files.h"

namespace dideroz {
namespace {

using testing::Block;
using testing::MakeBlock;
using Colour = std::array<int, 4>;

// One block using each index in turn, decoded as a 4 x 4 level.
std::array<Colour, 4> DecodedColours(std::uint16_t c0, std::uint16_t c1, bool punchThrough) {
  const Block block = MakeBlock(c0, c1, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3});
  const PixelArray pixels = DecodeDxt1Level(block, 4, punchThrough);
  std::array<Colour, 4> colours{};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) colours[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = k < pixels.channels() ? pixels.at(0, i, k) : 255;
  }
  return colours;
}

// The stated convention, block by block: ends widened by bit replication,
// thirds and midpoint truncated, index 3 black (clear only at channelCount 4).
TEST(Dxt1Decode, TheStatedConvention) {
  struct Row {
    const char* name;
    std::uint16_t c0, c1;
    bool punchThrough;
    std::array<Colour, 4> expected;
  };
  const Row rows[] = {
      {"four colours, pure ends", 0xF800, 0x001F, false,
       {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
      // 16 -> 132 and 32 -> 130 by replication (a shift would give 128);
      // 260 / 3 and 130 / 3 truncate to 86 and 43.
      {"four colours, thirds truncated", 0x8410, 0x0000, true,
       {{{132, 130, 132, 255}, {0, 0, 0, 255}, {88, 86, 88, 255}, {44, 43, 44, 255}}}},
      {"three colours, opaque", 0x0000, 0x8410, false,
       {{{0, 0, 0, 255}, {132, 130, 132, 255}, {66, 65, 66, 255}, {0, 0, 0, 255}}}},
      {"three colours, punch-through", 0x0000, 0x8410, true,
       {{{0, 0, 0, 255}, {132, 130, 132, 255}, {66, 65, 66, 255}, {0, 0, 0, 0}}}},
      // Blue 5 -> 41; (0 + 41) / 2 truncates to 20.
      {"midpoint truncated", 0x0000, 0x0005, false,
       {{{0, 0, 0, 255}, {0, 0, 41, 255}, {0, 0, 20, 255}, {0, 0, 0, 255}}}},
      {"equal ends are three colours", 0xFFFF, 0xFFFF, true,
       {{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}}}},
      {"equal ends, opaque", 0x7BEF, 0x7BEF, false,
       {{{123, 125, 123, 255}, {123, 125, 123, 255}, {123, 125, 123, 255}, {0, 0, 0, 255}}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecodedColours(row.c0, row.c1, row.punchThrough), row.expected) << row.name;
  }
}

// Blocks in rows, top first, and each texel's two bits where the format
// puts them: the same as the test's own plain decoder on a noisy level.
TEST(Dxt1Decode, BlockOrderAndTexelBitsAsAPlainDecoder) {
  for (bool punchThrough : {false, true}) {
    const std::vector<Block> blocks = testing::NoiseBlocks(32, 5, punchThrough);
    std::vector<std::uint8_t> bytes;
    for (const Block& block : blocks) bytes.insert(bytes.end(), block.begin(), block.end());
    EXPECT_EQ(DecodeDxt1Level(bytes, 32, punchThrough), testing::DecodeBlocks(bytes, 0, 32, punchThrough));
  }
}

}  // namespace
}  // namespace dideroz
