/*
 * Makes repeatable sample textures: Picture computes pixels by formula with a fixed noise seed,
 * and StaleTexture turns them into a plain file in memory through AceFile, then zeroes the levels
 * below the top one.
 */
#include "tools/sample_pictures.h"

#include <algorithm>

#include "core/ace_file.h"
#include "core/ace_format.h"

namespace dideroz::tools {

PixelArray Picture(std::int32_t side, std::int16_t alphaType) {
  const std::int32_t channels = alphaType == kAlphaNone ? 3 : 4;
  PixelArray pixels(side, side, channels);
  std::uint32_t noise = 12345;
  const std::int64_t radius = side / 2 - side / 8;
  for (std::int32_t r = 0; r < side; ++r) {
    for (std::int32_t c = 0; c < side; ++c) {
      noise = noise * 1664525u + 1013904223u;
      // The jitter lies between -4 and 4, and the gradients stay far enough from 0 and 255 that
      // the casts below cannot wrap.
      const int jitter = static_cast<int>((noise >> 24) % 9) - 4;
      pixels.at(r, c, 0) = static_cast<std::uint8_t>(40 + 180 * c / side + jitter);
      pixels.at(r, c, 1) = static_cast<std::uint8_t>(60 + 150 * r / side + jitter);
      pixels.at(r, c, 2) = static_cast<std::uint8_t>(200 - 120 * (r + c) / (2 * side) + jitter);
      if (channels == 4) {
        const std::int64_t dr = r - side / 2;
        const std::int64_t dc = c - side / 2;
        const std::int64_t d2 = dr * dr + dc * dc;
        if (alphaType == kAlphaMask) {
          pixels.at(r, c, 3) = d2 <= radius * radius ? 255 : 0;
        } else {
          // The max avoids 0 / 0 at side 1, where the radius is 0. At side 256 the radius is 96,
          // so a pixel 48 away has t = 0.25 and alpha 191.
          const double t = static_cast<double>(d2) / static_cast<double>(std::max<std::int64_t>(radius * radius, 1));
          pixels.at(r, c, 3) = t >= 1.0 ? 0 : static_cast<std::uint8_t>(255.0 * (1.0 - t));
        }
      }
    }
  }
  return pixels;
}

std::vector<std::uint8_t> StaleTexture(std::int32_t side, std::int16_t alphaType) {
  DefaultAnswerMessenger messenger;
  AceFile texture(messenger);
  texture.SetTopLevel(Picture(side, alphaType), alphaType);
  std::vector<std::uint8_t> file = texture.BuildPlainFile();
  const RasterLayout layout = *LayoutForAlphaType(alphaType);
  // With a power of two side, all levels together have side + side / 2 + ... + 1 rows, 511 for
  // 256, each with 4 bytes in the row table.
  const std::size_t rows = 2 * static_cast<std::size_t>(side) - 1;
  const std::size_t levelZero =
      static_cast<std::size_t>(side) * static_cast<std::size_t>(RowBytes(alphaType, side));
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(layout.rowTableStart + 4 * rows + levelZero),
            file.end(), std::uint8_t{0});
  return file;
}

}  // namespace dideroz::tools
