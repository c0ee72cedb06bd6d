#include "core/row_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/ace_layout.h"

namespace dideroz {

namespace {

// Eight flags for the bits of one mask byte, bit 7 first: 255 set, 0 clear.
std::array<std::uint8_t, 8> ExpandMaskByte(std::uint8_t byte) {
  std::array<std::uint8_t, 8> flags{};
  for (int bit = 0; bit < 8; ++bit) {
    flags[static_cast<std::size_t>(bit)] = (byte & (0x80u >> bit)) != 0 ? 255 : 0;
  }
  return flags;
}

// The three colour planes of a file row into pixels of `Depth` channels.
template <std::size_t Depth>
void InterleaveColour(const std::uint8_t* planes, std::size_t n, std::uint8_t* pixels) {
  for (std::size_t x = 0; x < n; ++x) {
    pixels[x * Depth] = planes[x];
    pixels[x * Depth + 1] = planes[n + x];
    pixels[x * Depth + 2] = planes[2 * n + x];
  }
}

// Pixels of `Depth` channels into the three colour planes of a file row.
template <std::size_t Depth>
void PlanarizeColour(const std::uint8_t* pixels, std::size_t n, std::uint8_t* planes) {
  for (std::size_t x = 0; x < n; ++x) {
    planes[x] = pixels[x * Depth];
    planes[n + x] = pixels[x * Depth + 1];
    planes[2 * n + x] = pixels[x * Depth + 2];
  }
}

// One output row of the 2 x 2 box filter: each value the mean of four,
// rounded half to even.
template <std::size_t Channels>
void ReduceRow(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t columns,
               std::uint8_t* out) {
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t left = 2 * c * Channels;
    for (std::size_t k = 0; k < Channels; ++k) {
      const std::uint32_t sum = std::uint32_t{top[left + k]} + top[left + Channels + k] +
                                bottom[left + k] + bottom[left + Channels + k];
      out[c * Channels + k] = static_cast<std::uint8_t>(QuarterRoundHalfEven(sum));
    }
  }
}

// Packs channel 3 of a row into mask bytes: a pixel's bit is set where its
// value is 128 or more, the leftmost pixel in the top bit of the first byte;
// a row shorter than 8 pixels leaves the low bits 0.
void PackMask(const std::uint8_t* coverage, std::size_t depth, std::size_t n, std::uint8_t* mask,
              std::size_t maskBytes) {
  if (n % 8 == 0) {
    for (std::size_t byte = 0; byte < maskBytes; ++byte, coverage += 8 * depth) {
      unsigned bits = 0;
      for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<unsigned>(coverage[i * depth] >> 7) << (7 - i);
      mask[byte] = static_cast<std::uint8_t>(bits);
    }
    return;
  }
  std::memset(mask, 0, maskBytes);
  for (std::size_t x = 0; x < n; ++x) {
    mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | ((coverage[x * depth] >> 7) << (7 - x % 8)));
  }
}

}  // namespace

// Unpacks one file row (planes red, green, blue, then mask or mask + alpha)
// into row y of `pixels`.
void UnpackRow(const std::uint8_t* row, std::int32_t n, std::int32_t maskBytes,
               std::int16_t alphaType, PixelArray& pixels, std::int32_t y) {
  std::uint8_t* out = pixels.data() + pixels.Index(y, 0, 0);
  const auto un = static_cast<std::size_t>(n);
  if (pixels.channels() == 3) {
    InterleaveColour<3>(row, un, out);
  } else {
    InterleaveColour<4>(row, un, out);
  }
  if (alphaType == kAlphaMask) {
    for (std::int32_t k = 0; k < maskBytes; ++k) {
      const auto flags = ExpandMaskByte(row[3 * un + static_cast<std::size_t>(k)]);
      // Bits beyond the row's last pixel carry nothing.
      const std::int32_t count = std::min<std::int32_t>(8, n - 8 * k);
      for (std::int32_t i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(8 * k + i) * 4 + 3] = flags[static_cast<std::size_t>(i)];
      }
    }
  } else if (alphaType == kAlpha8Bit) {
    // The mask bytes of an 8-bit alpha row repeat the alpha plane; skip them.
    const std::uint8_t* alpha = row + 3 * un + static_cast<std::size_t>(maskBytes);
    for (std::size_t x = 0; x < un; ++x) out[x * 4 + 3] = alpha[x];
  }
}

// Packs one row of n pixels of `depth` channels into the file row at `out`
// for an alpha type: the colour planes, then the mask and the alpha plane
// where the alpha type has them. Every byte of the row is set.
void PackRow(const std::uint8_t* pixel, std::int32_t n, std::size_t depth, std::int16_t alphaType,
             std::uint8_t* out) {
  const auto un = static_cast<std::size_t>(n);
  if (depth == 3) {
    PlanarizeColour<3>(pixel, un, out);
  } else {
    PlanarizeColour<4>(pixel, un, out);
  }
  // Channel 3 is there only in pixels of four channels.
  if (depth != 4 || alphaType == kAlphaNone) return;
  const auto maskBytes = static_cast<std::size_t>(MaskRowBytes(n));
  std::uint8_t* mask = out + 3 * un;
  const std::uint8_t* coverage = pixel + 3;
  PackMask(coverage, 4, un, mask, maskBytes);
  if (alphaType == kAlpha8Bit) {
    std::uint8_t* alpha = mask + maskBytes;
    for (std::size_t x = 0; x < un; ++x) alpha[x] = coverage[x * 4];
  }
}

// One row of the level below from two rows of `columns` x 2 pixels.
void ReduceRows(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t columns,
                std::int32_t channels, std::uint8_t* out) {
  if (channels == 3) {
    ReduceRow<3>(top, bottom, columns, out);
  } else {
    ReduceRow<4>(top, bottom, columns, out);
  }
}

}  // namespace dideroz
