/*
 * Encodes blocks of 16 RGBA texels with EncodeDxt1Block and reads the 8 resulting bytes back with
 * a decoder of the tests' own. Block, Contents and WithMask make the inputs: listed colours,
 * numbered patterns and alpha on either side of the threshold. The tests then look at which texels
 * come out clear, how far the colours are from the source, and whether the bytes stay the same
 * between runs and threads. Each random sequence starts from a fixed seed.
 */
#include "core/dxt1_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace dideroz {
namespace {

// A block as the decoders read it (ends widened by bit replication, thirds
// and midpoint truncated), written apart from the encoder.
struct Decoded {
  bool four = false;
  int index[16] = {};
  int rgb[16][3] = {};
  // Set whether or not the block was encoded with punch-through, because the bytes alone do not
  // tell; an opaque block therefore has to avoid this index even for black.
  bool clear[16] = {};  // index 3 of a 3-colour block
};

Decoded Decode(const Dxt1Block& block) {
  // The ends are stored low byte first: bytes 0x06, 0xCC make 0xCC06.
  const int c0 = block[0] | (block[1] << 8);
  const int c1 = block[2] | (block[3] << 8);
  int palette[4][3];
  const int ends[2] = {c0, c1};
  for (int e = 0; e < 2; ++e) {
    const int r = (ends[e] >> 11) & 31, g = (ends[e] >> 5) & 63, b = ends[e] & 31;
    // Replicating the high bits into the low ones makes the full range reachable: 31 becomes 248 |
    // 7 = 255, where a plain shift would stop at 248.
    palette[e][0] = (r << 3) | (r >> 2);
    palette[e][1] = (g << 2) | (g >> 4);
    palette[e][2] = (b << 3) | (b >> 2);
  }
  Decoded out;
  // The order of the ends is the only mode flag in a block. Equal ends fall on the three-colour
  // side.
  out.four = c0 > c1;
  for (int c = 0; c < 3; ++c) {
    // For ends 255 and 0, four-colour mode gives 170 and 85, and three-colour mode gives 127 and
    // black.
    palette[2][c] = out.four ? (2 * palette[0][c] + palette[1][c]) / 3 : (palette[0][c] + palette[1][c]) / 2;
    palette[3][c] = out.four ? (palette[0][c] + 2 * palette[1][c]) / 3 : 0;
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(block[4]) | (static_cast<std::uint32_t>(block[5]) << 8) |
                             (static_cast<std::uint32_t>(block[6]) << 16) |
                             (static_cast<std::uint32_t>(block[7]) << 24);
  for (int t = 0; t < 16; ++t) {
    // Texel 0 has the lowest two bits and each row fills one byte, so 0x50 in byte 4 gives indices
    // 0, 0, 1, 1 from left to right.
    const int index = static_cast<int>(bits >> (2 * t)) & 3;
    out.index[t] = index;
    out.clear[t] = !out.four && index == 3;
    for (int c = 0; c < 3; ++c) out.rgb[t][c] = palette[index][c];
  }
  return out;
}

// A linear congruential generator that relies on unsigned wraparound. The low 8 bits are dropped
// because they repeat after short periods. A draw added or removed shifts all later values, and
// with them the inputs behind the fixed bytes in GivesTheseBytes.
struct Random {
  std::uint32_t state;
  int Below(int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  }
};

// A list of one colour fills the whole block; any other list needs 16 entries in row order. Values
// have to lie in 0 to 255, since the cast would wrap others.
Dxt1BlockTexels Block(const std::vector<std::array<int, 4>>& texels) {
  Dxt1BlockTexels block{};
  for (std::size_t t = 0; t < 16; ++t) {
    const std::array<int, 4>& v = texels[texels.size() == 1 ? 0 : t];
    for (std::size_t c = 0; c < 4; ++c) block[4 * t + c] = static_cast<std::uint8_t>(v[c]);
  }
  return block;
}

// Colour contents that exercise different fits: random, a ramp, two
// colours, one colour, black and white.
Dxt1BlockTexels Contents(int kind, Random& random) {
  Dxt1BlockTexels block{};
  for (int t = 0; t < 16; ++t) {
    int rgb[3];
    for (int c = 0; c < 3; ++c) {
      switch (kind) {
        case 0: rgb[c] = random.Below(256); break;
        // Stays within a byte: the largest value is 20 + 14 * 15 + 3 * 2 = 236.
        case 1: rgb[c] = 20 + 14 * t + 3 * c; break;
        case 2: rgb[c] = t % 3 == 0 ? 200 - 50 * c : 10 + 40 * c; break;
        case 3: rgb[c] = 77 + 60 * c; break;
        default: rgb[c] = t % 2 == 0 ? 0 : 255; break;
      }
    }
    for (int c = 0; c < 3; ++c) block[static_cast<std::size_t>(4 * t + c)] = static_cast<std::uint8_t>(rgb[c]);
    block[static_cast<std::size_t>(4 * t + 3)] = 255;
  }
  return block;
}

// Puts the mask into the alpha channel: bit t clear means texel t clear,
// with alphas next to the threshold of 128.
Dxt1BlockTexels WithMask(Dxt1BlockTexels block, std::uint16_t set, Random& random) {
  for (int t = 0; t < 16; ++t) {
    const bool on = (set >> t) & 1;
    // Draws once per texel whether it is set or clear, so the number of draws does not depend on
    // the mask.
    const int alpha = on ? 128 + random.Below(128) : random.Below(128);
    block[static_cast<std::size_t>(4 * t + 3)] = static_cast<std::uint8_t>(alpha);
  }
  return block;
}

TEST(Dxt1EncoderTest, PunchThroughClearsExactlyTheTexelsBelowHalf) {
  struct Row {
    const char* name;
    std::uint16_t set;  // bit t: texel t is set
  };
  std::vector<Row> rows = {
      {"all set", 0xFFFF},        {"all clear", 0x0000},         {"hole in the middle", 0xF99F},
      {"holes at corners", 0x6FF6}, {"one row", 0x00F0},         {"one column", 0x2222},
      {"diagonal", 0x8421},       {"all but a diagonal", 0x7BDE}, {"one set texel", 0x0400},
      {"checkerboard", 0xA5A5},
  };
  // Filled completely before the first c_str() is taken: a later push_back could move the strings
  // and leave the rows with dangling pointers.
  std::vector<std::string> names;
  for (int t = 0; t < 16; ++t) names.push_back("single clear texel " + std::to_string(t));
  // Clears one bit of a full mask: t = 4 gives 0xFFEF.
  for (int t = 0; t < 16; ++t) rows.push_back({names[static_cast<std::size_t>(t)].c_str(), static_cast<std::uint16_t>(0xFFFF ^ (1 << t))});
  Random random{7};
  for (int r = 0; r < 300; ++r) rows.push_back({"random mask", static_cast<std::uint16_t>(random.Below(65536))});
  for (const Row& row : rows) {
    for (int kind = 0; kind < 5; ++kind) {
      SCOPED_TRACE(std::string(row.name) + ", contents " + std::to_string(kind));
      const Dxt1BlockTexels texels = WithMask(Contents(kind, random), row.set, random);
      const Decoded decoded = Decode(EncodeDxt1Block(texels, true));
      for (int t = 0; t < 16; ++t) {
        ASSERT_EQ(decoded.clear[t], ((row.set >> t) & 1) == 0) << "texel " << t;
      }
      // Only a three-colour block has a clear index, so a single clear texel rules out four-colour
      // mode. With all texels set the encoder may choose either.
      if (row.set != 0xFFFF) {
        EXPECT_FALSE(decoded.four);
      }
    }
  }
}

TEST(Dxt1EncoderTest, OpaqueBlocksNeverUseTheClearIndexAndIgnoreAlpha) {
  Random random{11};
  for (int r = 0; r < 2000; ++r) {
    const int kind = r % 6;
    // Kind 5 starts out as random contents and has its colours overwritten below; the alpha of 255
    // stays.
    Dxt1BlockTexels texels = Contents(kind % 5, random);
    if (kind == 5) {
      // Near-black texels and a midpoint, where index 3 (black) would tempt.
      for (int t = 0; t < 16; ++t) {
        // With ends near 0 and 240, three-colour mode hits 120 as its midpoint, and its index 3
        // would match the dark texels well.
        const int v = t % 3 == 0 ? random.Below(6) : t % 3 == 1 ? 240 : 120;
        for (std::size_t c = 0; c < 3; ++c) texels[static_cast<std::size_t>(4 * t) + c] = static_cast<std::uint8_t>(v);
      }
    }
    const Dxt1Block opaque = EncodeDxt1Block(texels, false);
    const Decoded decoded = Decode(opaque);
    for (int t = 0; t < 16; ++t) ASSERT_FALSE(decoded.clear[t]) << "block " << r << ", texel " << t;
    // Without punch-through the alpha channel plays no part.
    EXPECT_EQ(EncodeDxt1Block(WithMask(texels, static_cast<std::uint16_t>(random.Below(65536)), random), false),
              opaque);
    // A punch-through block with every texel set may take either mode, and
    // never clears one.
    const Decoded set = Decode(EncodeDxt1Block(texels, true));
    for (int t = 0; t < 16; ++t) ASSERT_FALSE(set.clear[t]) << "block " << r << ", texel " << t;
  }
}

int Widen5(int v) { return (v << 3) | (v >> 2); }
int Widen6(int v) { return (v << 2) | (v >> 4); }

int SquaredError(const Dxt1BlockTexels& texels, const Decoded& decoded) {
  int error = 0;
  for (int t = 0; t < 16; ++t) {
    // A clear texel shows no colour, so whatever its source holds does not count as an error.
    if (decoded.clear[t]) continue;
    for (int c = 0; c < 3; ++c) {
      const int d = texels[static_cast<std::size_t>(4 * t + c)] - decoded.rgb[t][c];
      error += d * d;
    }
  }
  return error;
}

TEST(Dxt1EncoderTest, ReproducesWhatTheFormatCanHoldExactly) {
  // Palettes that 5:6:5 ends give exactly: two colours, the four colours of
  // a 4-colour block, the three of a 3-colour block beside clear texels.
  const int r0 = Widen5(27), g0 = Widen6(50), b0 = Widen5(3);
  const int r1 = Widen5(4), g1 = Widen6(9), b1 = Widen5(30);
  const std::array<int, 4> end0 = {r0, g0, b0, 255}, end1 = {r1, g1, b1, 255};
  const std::array<int, 4> third = {(2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255};
  const std::array<int, 4> twoThirds = {(r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255};
  const std::array<int, 4> middle = {(r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255};
  const std::array<int, 4> hole = {9, 9, 9, 0};
  struct Row {
    const char* name;
    std::vector<std::array<int, 4>> texels;
    bool punchThrough;
  };
  std::vector<std::array<int, 4>> two, four, three;
  for (int t = 0; t < 16; ++t) {
    two.push_back(t % 5 < 2 ? end0 : end1);
    const std::array<int, 4> ramp[4] = {end0, third, twoThirds, end1};
    // Row plus column modulo 4 puts each of the four colours once in every row and every column.
    four.push_back(ramp[(t / 4 + t % 4) % 4]);
    const std::array<int, 4> mixed[4] = {end0, middle, end1, hole};
    // Gives end0, hole, end1, middle across each row, so every row needs both ends, the midpoint
    // and the clear index.
    three.push_back(mixed[(t * 7) % 4]);
  }
  const Row rows[] = {
      {"two colours", two, false},
      {"two colours, punch-through", two, true},
      {"four-colour ramp", four, false},
      {"three colours and holes", three, true},
      {"one colour", {{r1, g0, b1, 255}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Dxt1BlockTexels texels = Block(row.texels);
    EXPECT_EQ(SquaredError(texels, Decode(EncodeDxt1Block(texels, row.punchThrough))), 0);
  }
}

TEST(Dxt1EncoderTest, FlatColoursAndGradientsComeClose) {
  // Every grey and every pure channel value, as a flat block: the table of
  // end pairs puts palette colour 2 within one step of any 8-bit value.
  for (int v = 0; v < 256; ++v) {
    for (int channel = 0; channel < 4; ++channel) {
      SCOPED_TRACE("value " + std::to_string(v) + ", channel " + std::to_string(channel));
      std::array<int, 4> colour = {0, 0, 0, 255};
      // Channels 0 to 2 set one component and leave the others 0; channel 3 sets all of them,
      // which makes a grey.
      for (std::size_t c = 0; c < 3; ++c) colour[c] = channel == 3 || channel == static_cast<int>(c) ? v : 0;
      const Dxt1BlockTexels texels = Block({colour});
      const Decoded decoded = Decode(EncodeDxt1Block(texels, false));
      for (int c = 0; c < 3; ++c) {
        // Looks at texel 5, whose source bytes start at 4 * 5 = 20; the source is the same colour
        // throughout.
        EXPECT_LE(std::abs(decoded.rgb[5][c] - texels[static_cast<std::size_t>(20 + c)]), 1);
      }
    }
  }
  // A ramp along a line, with four distinct columns: within the 5:6:5
  // steps of every value. A smooth gradient in two directions, which no
  // line of colours holds: within 5 in the root mean square.
  std::vector<std::array<int, 4>> ramp, gradient;
  for (int t = 0; t < 16; ++t) {
    const int x = t % 4, y = t / 4;
    ramp.push_back({37 + 11 * x, 90 + 13 * x, 201 - 17 * x, 255});
    gradient.push_back({40 + 9 * x + 5 * y, 100 + 4 * x + 8 * y, 220 - 7 * x - 6 * y, 255});
  }
  const Dxt1BlockTexels line = Block(ramp);
  const Decoded decodedLine = Decode(EncodeDxt1Block(line, false));
  for (int t = 0; t < 16; ++t) {
    for (int c = 0; c < 3; ++c) {
      // Widened 5-bit values lie 8 or 9 apart and 6-bit ones 4 or 5, so green gets half the
      // tolerance of red and blue.
      EXPECT_LE(std::abs(decodedLine.rgb[t][c] - line[static_cast<std::size_t>(4 * t + c)]), c == 1 ? 2 : 4)
          << "texel " << t << ", channel " << c;
    }
  }
  const Dxt1BlockTexels texels = Block(gradient);
  // 16 texels of 3 channels, each with a mean squared error of at most 5 * 5 = 25, allow 1200 in
  // total.
  EXPECT_LE(SquaredError(texels, Decode(EncodeDxt1Block(texels, false))), 16 * 3 * 25);
}

// The bytes of a few blocks, fixed, so that every build (the Windows one
// under Wine too) shows the same encoder.
TEST(Dxt1EncoderTest, GivesTheseBytes) {
  Random random{2024};
  std::vector<std::array<int, 4>> noise, noiseWithHoles, holes, stripes;
  for (int t = 0; t < 16; ++t) {
    // The braces fix the order of the draws from left to right, so red, green and blue get the
    // same values with every compiler, which the expected bytes depend on.
    noise.push_back({random.Below(256), random.Below(256), random.Below(256), 255});
    noiseWithHoles.push_back(noise.back());
    // One below the threshold of 128, so these two texels have to come out clear.
    if (t == 3 || t == 9) noiseWithHoles.back()[3] = 127;
    holes.push_back({30 + 12 * t, 200 - 9 * t, 90 + 3 * t, t % 5 == 0 ? 20 : 230});
    stripes.push_back({t % 4 < 2 ? 250 : 5, 128, t % 4 < 2 ? 5 : 250, 255});
  }
  struct Row {
    const char* name;
    std::vector<std::array<int, 4>> texels;
    bool punchThrough;
    Dxt1Block expected;
  };
  // The flat row can be checked by hand: its ends 0xCC06 and 0xC2A6 widen to (206, 130, 49) and
  // (198, 85, 49). All indices are 3, one third of the first end plus two thirds of the second,
  // which truncates to (200, 100, 49).
  const Row rows[] = {
      {"flat", {{200, 100, 50, 255}}, false, {0x06, 0xCC, 0xA6, 0xC2, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"all clear", {{200, 100, 50, 0}}, true, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"noise", noise, false, {0xAD, 0xDD, 0x6A, 0x20, 0x44, 0xAA, 0xAF, 0xE0}},
      {"noise with holes", noiseWithHoles, true, {0x6A, 0x38, 0x4D, 0xE6, 0xE1, 0xAA, 0xAE, 0xA5}},
      {"ramp with holes", holes, true, {0x8C, 0x3D, 0xD0, 0xB2, 0x03, 0xAC, 0x7A, 0xD5}},
      {"stripes", stripes, false, {0x01, 0xF4, 0x1E, 0x0C, 0x50, 0x50, 0x50, 0x50}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Dxt1Block block = EncodeDxt1Block(Block(row.texels), row.punchThrough);
    EXPECT_EQ(block, row.expected);
  }
}

TEST(Dxt1EncoderTest, SameBytesOnEveryRunAndThread) {
  Random random{99};
  std::vector<Dxt1BlockTexels> blocks;
  std::vector<bool> punchThrough;
  for (int r = 0; r < 400; ++r) {
    blocks.push_back(WithMask(Contents(r % 5, random), static_cast<std::uint16_t>(random.Below(65536)), random));
    // Alternating over five kinds of contents gives every kind both with and without
    // punch-through.
    punchThrough.push_back(r % 2 == 0);
  }
  auto encodeAll = [&] {
    std::vector<Dxt1Block> out;
    for (std::size_t i = 0; i < blocks.size(); ++i) out.push_back(EncodeDxt1Block(blocks[i], punchThrough[i]));
    return out;
  };
  const std::vector<Dxt1Block> first = encodeAll();
  // A second run on the same thread would show any state that one call leaves behind for the next.
  EXPECT_EQ(encodeAll(), first);
  // Sized before the threads start, so each writes to an element of its own that does not move.
  // The inputs they share are only read.
  std::vector<std::vector<Dxt1Block>> results(8);
  {
    std::vector<std::thread> threads;
    for (std::vector<Dxt1Block>& result : results) threads.emplace_back([&] { result = encodeAll(); });
    // All threads have to finish before the results are compared, and a std::thread destroyed
    // while still joinable would end the program.
    for (std::thread& thread : threads) thread.join();
  }
  for (const std::vector<Dxt1Block>& result : results) EXPECT_EQ(result, first);
}

}  // namespace
}  // namespace dideroz
