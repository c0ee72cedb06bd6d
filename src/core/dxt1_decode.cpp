/*
 * Expands DXT1 blocks into pixel rows. For each 8-byte block the level decoder reads two end
 * points and 32 index bits, has the palette built from the widened end points, then copies one
 * palette entry to each of the 16 texels.
 */
#include "core/dxt1_decode.h"

#include <cstddef>

namespace dideroz {

std::array<std::uint8_t, 3> WidenRgb565(std::uint16_t colour) {
  const unsigned r = (colour >> 11) & 0x1Fu;
  const unsigned g = (colour >> 5) & 0x3Fu;
  const unsigned b = colour & 0x1Fu;
  // Copying the top bits into the low ones makes the range reach both ends: 5-bit 31 gives 248 | 7
  // = 255, and 16 gives 128 | 4 = 132.
  return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
          static_cast<std::uint8_t>((b << 3) | (b >> 2))};
}

std::array<std::array<std::uint8_t, 4>, 4> Dxt1Palette(std::uint16_t c0, std::uint16_t c1,
                                                       bool punchThrough) {
  const std::array<std::uint8_t, 3> e0 = WidenRgb565(c0);
  const std::array<std::uint8_t, 3> e1 = WidenRgb565(c1);
  std::array<std::array<std::uint8_t, 4>, 4> palette{};
  for (std::size_t k = 0; k < 3; ++k) {
    const unsigned a = e0[k];
    const unsigned b = e1[k];
    palette[0][k] = e0[k];
    palette[1][k] = e1[k];
    // The packed 16-bit values choose the mode, not the widened channels, so the order of the end
    // points carries meaning. With channel values 255 and 0, four-colour mode gives 170 and 85,
    // the other mode 127 and 0.
    if (c0 > c1) {
      palette[2][k] = static_cast<std::uint8_t>((2 * a + b) / 3);
      palette[3][k] = static_cast<std::uint8_t>((a + 2 * b) / 3);
    } else {
      palette[2][k] = static_cast<std::uint8_t>((a + b) / 2);
      palette[3][k] = 0;
    }
  }
  palette[0][3] = palette[1][3] = palette[2][3] = 255;
  palette[3][3] = (c0 <= c1 && punchThrough) ? 0 : 255;
  return palette;
}

PixelArray DecodeDxt1Level(std::span<const std::uint8_t> blocks, std::int32_t side, bool punchThrough) {
  const std::int32_t channels = punchThrough ? 4 : 3;
  PixelArray pixels(side, side, channels);
  const std::int32_t across = side / 4;
  // Blocks are read in sequence with no length check: a side of 8 takes 4 blocks, 32 bytes.
  const std::uint8_t* block = blocks.data();
  for (std::int32_t by = 0; by < across; ++by) {
    for (std::int32_t bx = 0; bx < across; ++bx, block += 8) {
      const auto c0 = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
      const auto c1 = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
      const std::uint32_t indices = static_cast<std::uint32_t>(block[4]) | (static_cast<std::uint32_t>(block[5]) << 8) |
                                    (static_cast<std::uint32_t>(block[6]) << 16) |
                                    (static_cast<std::uint32_t>(block[7]) << 24);
      const auto palette = Dxt1Palette(c0, c1, punchThrough);
      for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 4; ++x) {
          // Two bits per texel, lowest first: y = 1, x = 2 is texel 6, at bits 12 and 13.
          const auto& colour = palette[(indices >> (2 * (4 * y + x))) & 3u];
          std::uint8_t* out = pixels.data() + pixels.Index(4 * by + y, 4 * bx + x, 0);
          for (std::int32_t k = 0; k < channels; ++k) out[k] = colour[static_cast<std::size_t>(k)];
        }
      }
    }
  }
  return pixels;
}

}  // namespace dideroz
