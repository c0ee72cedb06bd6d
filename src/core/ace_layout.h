// The .ace format's layout: the places of the plain form's fields, the
// surface formats, and the arithmetic of its rows and levels. All integers
// in the file are little-endian.
#ifndef DIDEROZ_CORE_ACE_LAYOUT_H_
#define DIDEROZ_CORE_ACE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dideroz {

inline constexpr std::string_view kPlainSignature = "SIMISA@@@@@@@@@@";
inline constexpr std::string_view kContainerSignature = "SIMISA@F";
inline constexpr std::string_view kContainerFiller = "@@@@";
inline constexpr std::string_view kNameText = "Unknown";
inline constexpr std::string_view kCommentText = "----Zelopped by DiderOz----";

// Header field offsets of the plain form.
inline constexpr std::size_t kOffsetHeaderWord16 = 16;
inline constexpr std::size_t kOffsetHeaderWord20 = 20;
inline constexpr std::size_t kOffsetWidth = 24;
inline constexpr std::size_t kOffsetHeight = 28;
inline constexpr std::size_t kOffsetSurfaceFormat = 32;
inline constexpr std::size_t kOffsetChannelCount = 36;
inline constexpr std::size_t kOffsetNameText = 44;
inline constexpr std::size_t kOffsetCommentText = 60;
inline constexpr std::size_t kOffsetChannelTable = 168;
inline constexpr std::size_t kChannelEntrySize = 16;
// Row offset entries count from the end of the signature.
inline constexpr std::int64_t kRowOffsetBase = 16;

// The raster surface formats that the program reads and writes, and DXT1,
// which it only recognises.
inline constexpr std::int32_t kFormatColour = 14;     // alpha type 0
inline constexpr std::int32_t kFormatMask = 16;       // alpha type 1
inline constexpr std::int32_t kFormatAlpha = 17;      // alpha type 8
inline constexpr std::int32_t kFormatDxt1 = 18;

inline constexpr std::int16_t kAlphaNone = 0;
inline constexpr std::int16_t kAlphaMask = 1;
inline constexpr std::int16_t kAlpha8Bit = 8;

// Everything that follows from a raster surface format.
struct RasterLayout {
  std::int32_t surfaceFormat;
  std::int16_t alphaType;
  std::int32_t channelCount;
  std::size_t rowTableStart;  // 168 + 16 x channelCount
};

// The layout of surface format 14, 16 or 17; nothing for any other value.
std::optional<RasterLayout> LayoutForFormat(std::int32_t surfaceFormat);
// The layout that the writer uses for an alpha type 0, 1 or 8.
std::optional<RasterLayout> LayoutForAlphaType(std::int16_t alphaType);

// Rounds to the nearest integer, a tie going to the even one.
std::int64_t RoundHalfEven(double value);
// (numerator / 4) rounded half to even, exactly, for a non-negative sum.
inline std::uint32_t QuarterRoundHalfEven(std::uint32_t sum) {
  return (sum + 1 + ((sum >> 2) & 1)) >> 2;
}

// Mask bytes per row of n pixels: n / 8 rounded half to even, at least 1.
std::int32_t MaskRowBytes(std::int32_t n);

// Bytes of one pixel row of side n for an alpha type (0, 1 or 8).
std::int64_t RowBytes(std::int16_t alphaType, std::int32_t n);

// True for a power of two of at least 1.
bool IsPowerOfTwo(std::int64_t side);

// The largest side that the program reads and writes: beyond it a rebuilt
// file could not be read back (at 16384 the container outgrows what a
// container may claim, at 32768 the 32-bit row offsets wrap), and the
// format's level sizes, computed in 16 bits, no longer fit.
inline constexpr std::int32_t kMaxSide = 8191;
// A side the program can rebuild: a power of two no larger than kMaxSide
// (so 4096 at most). Only such sides have one consistent layout for the
// reader's and the writer's level arithmetic.
bool IsSupportedSide(std::int64_t side);

// The number of levels from a side down to 1 x 1 by halving with ties to
// even (11 for 1024); 1 for a file without mips.
std::int32_t LevelCountForSide(std::int32_t side);

// The two forms, told apart by their first bytes.
bool IsPlainSignature(std::span<const std::uint8_t> bytes);
bool IsContainerSignature(std::span<const std::uint8_t> bytes);

// Whether a plain file has mips, from its first row offset entry and the
// position of the row offset table: more entries than rows of level 0.
bool HasMips(std::int32_t firstEntry, std::size_t rowTableStart, std::int32_t height);

// The bytes that a plain texture of this side and layout needs: header,
// channel table, row offset table and every level, levels counted as the
// reader counts them. 64-bit so no header value can overflow it.
std::uint64_t PlainFileBytesNeeded(std::int16_t alphaType, std::int32_t side,
                                   std::uint32_t levels, std::int64_t firstRowOffset);

// The first bytes of a plain form: every header field that the readers look
// at, up to the first row offset entry at the largest table position (248).
inline constexpr std::size_t kPlainHeadBytes = 256;

// The plain file of the largest texture that the program accepts (4096 x
// 4096, 8-bit alpha, every level). No plain file is read, and no container
// inflated, beyond it.
std::uint64_t LargestPlainFileBytes();

// Where the writer puts a texture's parts: the end of its header and row
// offset table (its first row) and the end of the file, every level
// written.
struct PlainPlaces {
  std::size_t firstRow;
  std::size_t size;
};
// The places of a texture of a writable alpha type (0, 1 or 8) and side.
PlainPlaces PlacesFor(std::int16_t alphaType, std::int32_t side);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_ACE_LAYOUT_H_
