// DXT1 textures for the tests, laid out here from the format's description
// with no code of the program: a writer of the plain form, block makers,
// and a plain decoder by the convention the rebuild states.
#ifndef DIDEROZ_TESTS_SUPPORT_DXT1_FILES_H_
#define DIDEROZ_TESTS_SUPPORT_DXT1_FILES_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ace_image.h"

namespace dideroz::testing {

using Block = std::array<std::uint8_t, 8>;

// A block of end points c0, c1 and 16 indices, texel (x, y) at 4y + x.
inline Block MakeBlock(std::uint16_t c0, std::uint16_t c1, const std::array<int, 16>& indices) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(indices[static_cast<std::size_t>(i)] & 3) << (2 * i);
  return {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8), static_cast<std::uint8_t>(c1),
          static_cast<std::uint8_t>(c1 >> 8), static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// What a test DXT1 file holds.
struct Dxt1Fixture {
  std::int32_t side = 16;
  std::int32_t channelCount = 3;
  std::int32_t flags = 0x15;  // as most published files have it
  // The blocks of each level of side 4 and up, top first; missing levels
  // are filled with zero blocks.
  std::vector<std::vector<Block>> levels;
  // The raw 2 x 2 and 1 x 1 levels; empty for zeros of the standard sizes
  // (12 and 3 bytes, 14 and 4 with channelCount 4).
  std::vector<std::uint8_t> raw2;
  std::vector<std::uint8_t> raw1;
};

inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::uint32_t Get32(const std::vector<std::uint8_t>& in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
         static_cast<std::uint32_t>(in[at + 2]) << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

// The plain file: header, channel table (8/3, 8/4, 8/5, 1/2), one table
// entry per level (its offset - 16), then the levels back to back.
inline std::vector<std::uint8_t> BuildDxt1Ace(const Dxt1Fixture& fixture) {
  const std::size_t cc = static_cast<std::size_t>(fixture.channelCount);
  const std::size_t table = 168 + 16 * cc;
  std::vector<std::int32_t> sides;
  for (std::int32_t s = fixture.side; s > 0; s /= 2) sides.push_back(s);
  std::vector<std::uint8_t> body;
  std::vector<std::size_t> starts;
  const std::size_t first = table + 4 * sides.size();
  std::size_t blockLevel = 0;
  for (std::int32_t s : sides) {
    starts.push_back(first + body.size());
    if (s >= 4) {
      const std::size_t count = static_cast<std::size_t>(s / 4) * static_cast<std::size_t>(s / 4);
      std::vector<std::uint8_t> bytes(4 + 8 * count, 0);
      Put32(bytes, 0, static_cast<std::uint32_t>(8 * count));
      if (blockLevel < fixture.levels.size()) {
        for (std::size_t b = 0; b < count && b < fixture.levels[blockLevel].size(); ++b) {
          std::memcpy(bytes.data() + 4 + 8 * b, fixture.levels[blockLevel][b].data(), 8);
        }
      }
      ++blockLevel;
      body.insert(body.end(), bytes.begin(), bytes.end());
    } else {
      const std::vector<std::uint8_t>& raw = s == 2 ? fixture.raw2 : fixture.raw1;
      const std::size_t standard = s == 2 ? 2 * (6 + (cc == 4 ? 1 : 0)) : 3 + (cc == 4 ? 1 : 0);
      if (raw.empty()) {
        body.insert(body.end(), standard, 0);
      } else {
        body.insert(body.end(), raw.begin(), raw.end());
      }
    }
  }
  std::vector<std::uint8_t> file(first, 0);
  const std::string signature = "SIMISA@@@@@@@@@@";
  std::memcpy(file.data(), signature.data(), 16);
  Put32(file, 16, 1);
  Put32(file, 20, static_cast<std::uint32_t>(fixture.flags));
  Put32(file, 24, static_cast<std::uint32_t>(fixture.side));
  Put32(file, 28, static_cast<std::uint32_t>(fixture.side));
  Put32(file, 32, 18);
  Put32(file, 36, static_cast<std::uint32_t>(fixture.channelCount));
  const std::string name = "Unknown";
  std::memcpy(file.data() + 44, name.data(), name.size());
  const std::array<std::array<std::uint32_t, 2>, 4> channels{{{8, 3}, {8, 4}, {8, 5}, {1, 2}}};
  for (std::size_t k = 0; k < cc; ++k) {
    Put32(file, 168 + 16 * k, channels[k][0]);
    Put32(file, 168 + 16 * k + 8, channels[k][1]);
  }
  for (std::size_t k = 0; k < starts.size(); ++k) Put32(file, table + 4 * k, static_cast<std::uint32_t>(starts[k] - 16));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The 8-bit value of a 5- or 6-bit one, by bit replication.
inline int Widen(int value, int bits) { return bits == 5 ? (value << 3) | (value >> 2) : (value << 2) | (value >> 4); }

// Decodes a whole level of blocks, as a plain loop: 3 channels, or 4 with
// `punchThrough` (index 3 of a 3-colour block clear, alpha 0; else 255).
inline PixelArray DecodeBlocks(const std::vector<std::uint8_t>& file, std::size_t at, std::int32_t side,
                               bool punchThrough) {
  PixelArray out(side, side, punchThrough ? 4 : 3);
  for (std::int32_t by = 0; by < side / 4; ++by) {
    for (std::int32_t bx = 0; bx < side / 4; ++bx) {
      const std::size_t block = at + 8 * static_cast<std::size_t>(by * (side / 4) + bx);
      const int c0 = file[block] | file[block + 1] << 8;
      const int c1 = file[block + 2] | file[block + 3] << 8;
      const std::uint32_t bits = Get32(file, block + 4);
      int colours[4][4];
      const int e0[3] = {Widen(c0 >> 11, 5), Widen((c0 >> 5) & 63, 6), Widen(c0 & 31, 5)};
      const int e1[3] = {Widen(c1 >> 11, 5), Widen((c1 >> 5) & 63, 6), Widen(c1 & 31, 5)};
      for (int k = 0; k < 3; ++k) {
        colours[0][k] = e0[k];
        colours[1][k] = e1[k];
        colours[2][k] = c0 > c1 ? (2 * e0[k] + e1[k]) / 3 : (e0[k] + e1[k]) / 2;
        colours[3][k] = c0 > c1 ? (e0[k] + 2 * e1[k]) / 3 : 0;
      }
      for (int i = 0; i < 4; ++i) colours[i][3] = 255;
      if (c0 <= c1 && punchThrough) colours[3][3] = 0;
      for (int t = 0; t < 16; ++t) {
        const int index = static_cast<int>((bits >> (2 * t)) & 3);
        for (int k = 0; k < out.channels(); ++k) {
          out.at(4 * by + t / 4, 4 * bx + t % 4, k) = static_cast<std::uint8_t>(colours[index][k]);
        }
      }
    }
  }
  return out;
}

// A level of pseudo-random blocks, the same for the same seed; with
// `holes`, some blocks are 3-colour ones with clear texels.
inline std::vector<Block> NoiseBlocks(std::int32_t side, std::uint32_t seed, bool holes) {
  std::vector<Block> blocks;
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const std::size_t count = static_cast<std::size_t>(side / 4) * static_cast<std::size_t>(side / 4);
  for (std::size_t b = 0; b < count; ++b) {
    auto c0 = static_cast<std::uint16_t>(next());
    auto c1 = static_cast<std::uint16_t>(next());
    std::array<int, 16> indices{};
    for (int& index : indices) index = static_cast<int>(next() & 3);
    const bool threeColour = holes && (next() % 3 == 0);
    if (threeColour == (c0 > c1)) std::swap(c0, c1);
    if (!holes && c0 == c1) c0 = static_cast<std::uint16_t>(c0 | 1), c1 = static_cast<std::uint16_t>(c1 & ~1);
    blocks.push_back(MakeBlock(c0, c1, indices));
  }
  return blocks;
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_SUPPORT_DXT1_FILES_H_
