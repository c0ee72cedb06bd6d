#include "core/dxt1_encoder.h"

#include <algorithm>
#include <cstddef>

namespace dideroz {

namespace {

std::uint16_t Pack565(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Widens a 5:6:5 colour by bit replication.
std::array<int, 3> Unpack565(std::uint16_t c) {
  const int r = (c >> 11) & 31;
  const int g = (c >> 5) & 63;
  const int b = c & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

}  // namespace

// The end points are the corners of the set texels' bounding box; each set
// texel takes the nearest colour of the block's palette.
Dxt1Block EncodeDxt1Block(const Dxt1BlockTexels& texels, bool punchThrough) {
  bool clear[16];
  bool anyClear = false;
  int low[3] = {255, 255, 255};
  int high[3] = {0, 0, 0};
  for (int t = 0; t < 16; ++t) {
    clear[t] = punchThrough && texels[static_cast<std::size_t>(4 * t + 3)] < 128;
    anyClear = anyClear || clear[t];
    if (clear[t]) continue;
    for (int c = 0; c < 3; ++c) {
      const int v = texels[static_cast<std::size_t>(4 * t + c)];
      low[c] = std::min(low[c], v);
      high[c] = std::max(high[c], v);
    }
  }
  if (low[0] > high[0]) std::fill(std::begin(low), std::end(low), 0), std::fill(std::begin(high), std::end(high), 0);
  std::uint16_t c0 = Pack565(high[0], high[1], high[2]);
  std::uint16_t c1 = Pack565(low[0], low[1], low[2]);
  // Four colours need c0 > c1; three (with index 3 clear) need c0 <= c1.
  const bool threeColour = anyClear || c0 == c1;
  if (threeColour ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  const std::array<int, 3> e0 = Unpack565(c0);
  const std::array<int, 3> e1 = Unpack565(c1);
  std::array<std::array<int, 3>, 4> palette{};
  palette[0] = e0;
  palette[1] = e1;
  for (int c = 0; c < 3; ++c) {
    const std::size_t k = static_cast<std::size_t>(c);
    if (threeColour) {
      palette[2][k] = (e0[k] + e1[k]) / 2;
    } else {
      palette[2][k] = (2 * e0[k] + e1[k]) / 3;
      palette[3][k] = (e0[k] + 2 * e1[k]) / 3;
    }
  }
  const int usable = threeColour ? 3 : 4;
  std::uint32_t indices = 0;
  for (int t = 0; t < 16; ++t) {
    int best = 3;
    if (!clear[t]) {
      int bestError = 1 << 30;
      for (int i = 0; i < usable; ++i) {
        int error = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = texels[static_cast<std::size_t>(4 * t + c)] -
                        palette[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
          error += d * d;
        }
        if (error < bestError) bestError = error, best = i;
      }
    }
    indices |= static_cast<std::uint32_t>(best) << (2 * t);
  }
  return {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8),
          static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c1 >> 8),
          static_cast<std::uint8_t>(indices), static_cast<std::uint8_t>(indices >> 8),
          static_cast<std::uint8_t>(indices >> 16), static_cast<std::uint8_t>(indices >> 24)};
}

}  // namespace dideroz
