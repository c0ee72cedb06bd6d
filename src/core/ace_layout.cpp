/*
 * Computes where the parts of a plain texture lie and how many bytes they take. A surface format
 * or alpha type selects a layout, alpha type and side give the bytes of a row, and sums over the
 * halving sides give whole files. The only state kept is one size, computed on first use.
 */
#include "core/ace_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dideroz {

std::optional<RasterLayout> LayoutForFormat(std::int32_t surfaceFormat) {
  switch (surfaceFormat) {
    case kFormatColour: return RasterLayout{kFormatColour, kAlphaNone, 3, 216};
    case kFormatMask: return RasterLayout{kFormatMask, kAlphaMask, 4, 232};
    case kFormatAlpha: return RasterLayout{kFormatAlpha, kAlpha8Bit, 5, 248};
    default: return std::nullopt;
  }
}

std::optional<RasterLayout> LayoutForAlphaType(std::int16_t alphaType) {
  switch (alphaType) {
    case kAlphaNone: return LayoutForFormat(kFormatColour);
    case kAlphaMask: return LayoutForFormat(kFormatMask);
    case kAlpha8Bit: return LayoutForFormat(kFormatAlpha);
    default: return std::nullopt;
  }
}

std::int64_t RoundHalfEven(double value) {
  // nearbyint rounds with the current mode, which is to-nearest-even unless
  // someone changed it; rint-style rounding is what the format's arithmetic
  // expects everywhere.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

std::int32_t MaskRowBytes(std::int32_t n) {
  const auto bytes = static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(n) / 8.0));
  // A row of 4 gives 0.5, which rounds to 0 and is lifted to 1.
  return std::max(bytes, 1);
}

std::int64_t RowBytes(std::int16_t alphaType, std::int32_t n) {
  const std::int64_t side = n;
  switch (alphaType) {
    case kAlphaNone: return 3 * side;
    case kAlphaMask: return 3 * side + MaskRowBytes(n);
    // The mask is stored beside the 8-bit alpha: 64 + 2 = 66 bytes for a side of 16.
    default: return 4 * side + MaskRowBytes(n);
  }
}

bool IsPowerOfTwo(std::int64_t side) { return side > 0 && (side & (side - 1)) == 0; }

bool IsSupportedSide(std::int64_t side) { return IsPowerOfTwo(side) && side <= kMaxSide; }

std::int32_t LevelCountForSide(std::int32_t side) {
  std::int32_t count = 0;
  // Ends because 1 / 2 rounds to 0. A side of 3 goes 3, 2, 1; zero or less counts no levels.
  for (std::int64_t d = side; d > 0; ++count) {
    d = RoundHalfEven(static_cast<double>(d) / 2.0);
  }
  return count;
}

bool IsPlainSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPlainSignature.size() &&
         std::memcmp(bytes.data(), kPlainSignature.data(), kPlainSignature.size()) == 0;
}

bool IsContainerSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kContainerSignature.size() &&
         std::memcmp(bytes.data(), kContainerSignature.data(), kContainerSignature.size()) == 0;
}

// The gap between table and first row, at four bytes an entry, gives the row count. For height 4
// and a table at 216, a first entry of 228 means 7 rows (4 + 2 + 1), so mips; 216 means 4, so
// none.
bool HasMips(std::int32_t firstEntry, std::size_t rowTableStart, std::int32_t height) {
  const double entries =
      (static_cast<double>(firstEntry) + 16.0 - static_cast<double>(rowTableStart)) / 4.0;
  return entries > static_cast<double>(height);
}

std::uint64_t PlainFileBytesNeeded(std::int16_t alphaType, std::int32_t side,
                                   std::uint32_t levels, std::int64_t firstRowOffset) {
  // The pixel rows start where the first row offset entry points; they run
  // back to back from there, one level after another.
  std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(firstRowOffset, 0));
  std::int64_t n = side;
  // Stopping at n = 0 bounds the loop however large the level count is.
  for (std::uint32_t i = 0; i < levels && n > 0; ++i) {
    total += static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(RowBytes(alphaType, static_cast<std::int32_t>(n)));
    n = RoundHalfEven(static_cast<double>(n) / 2.0);
  }
  return total;
}

std::uint64_t LargestPlainFileBytes() {
  static const std::uint64_t bytes = [] {
    std::int32_t side = 1;
    while (side <= kMaxSide / 2) side *= 2;
    return static_cast<std::uint64_t>(PlacesFor(kAlpha8Bit, side).size);
  }();
  return bytes;
}

PlainPlaces PlacesFor(std::int16_t alphaType, std::int32_t side) {
  const RasterLayout layout = *LayoutForAlphaType(alphaType);
  std::uint64_t rows = 0;
  std::uint64_t data = 0;
  // Integer halving agrees with the rounded halving for powers of two, but not for every side: 3
  // goes to 1 here and to 2 there.
  for (std::int32_t n = side; n > 0; n /= 2) {
    rows += static_cast<std::uint64_t>(n);
    data += static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(RowBytes(alphaType, n));
  }
  // Each row has a 4-byte entry. Side 4, alpha type 0: 216 + 4 x 7 = 244, and 63 pixel bytes end
  // the file at 307.
  const std::uint64_t firstRow = layout.rowTableStart + 4 * rows;
  return PlainPlaces{static_cast<std::size_t>(firstRow), static_cast<std::size_t>(firstRow + data)};
}

}  // namespace dideroz
