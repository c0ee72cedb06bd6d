// The layout of DXT1 textures (surface format 18) in the plain form: the
// header and channel table of the raster formats, then one offset entry
// per level (not per row), then the levels back to back. A level of side 4
// or more is a count word and its 8-byte blocks; the 2 x 2 and 1 x 1 levels
// are raw rows of format 14 (channelCount 3) or 16 (channelCount 4).
#ifndef DIDEROZ_CORE_DXT1_FORMAT_H_
#define DIDEROZ_CORE_DXT1_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace dideroz {

// Header word 20: mips (0x01) and raw, block data (0x10). Both must be set
// for every reader of the format to find the lower levels and the blocks.
inline constexpr std::int32_t kDxt1FlagMips = 0x01;
inline constexpr std::int32_t kDxt1FlagRaw = 0x10;
inline constexpr std::int32_t kDxt1WrittenFlags = kDxt1FlagMips | kDxt1FlagRaw;
inline constexpr std::size_t kOffsetDxt1Flags = 20;

inline constexpr std::size_t kDxt1BlockBytes = 8;
// The sides a DXT1 texture is rebuilt at: powers of two from the smallest
// with a block level to the largest raster side the program supports.
inline constexpr std::int32_t kDxt1MinSide = 4;
inline constexpr std::int32_t kDxt1MaxSide = 4096;

// One level's place in the plain form.
struct Dxt1Level {
  std::int32_t side = 0;
  std::size_t offset = 0;  // where the level starts (its count word, if any)
  std::size_t bytes = 0;   // the whole level, count word included
  bool blocks = false;     // a count word and blocks; raw rows otherwise
  // The blocks of a block level, behind its count word.
  std::size_t BlockOffset() const { return offset + 4; }
  std::size_t BlockBytes() const { return bytes - 4; }
};

// Where everything of a DXT1 texture of one side and channel count lies.
struct Dxt1Layout {
  std::int32_t side = 0;
  std::int32_t channelCount = 0;  // 3 opaque, 4 with punch-through alpha
  std::size_t tableStart = 0;     // T = 168 + 16 x channelCount
  std::vector<Dxt1Level> levels;  // L = log2(side) + 1 of them, top first
  std::size_t length = 0;         // of the whole plain form
  // False for the variant whose raw levels hold colour bytes only (12 and
  // 6 bytes at channelCount 4).
  bool rawMaskBytes = true;

  std::size_t FirstLevel() const { return levels.front().offset; }
  // The offset table's entries: each level's start minus 16.
  std::vector<std::int32_t> TableEntries() const;
};

// The full chain of a side (a power of two from kDxt1MinSide to
// kDxt1MaxSide) and channel count (3 or 4), laid out as it is written.
Dxt1Layout Dxt1LayoutFor(std::int32_t side, std::int32_t channelCount);

// The bytes of a raw row of the 2 x 2 and 1 x 1 levels: three planes of n
// bytes, then one mask byte for channelCount 4.
std::size_t Dxt1RawRowBytes(std::int32_t n, std::int32_t channelCount);

// The layout of a plain DXT1 texture, checked field by field against the
// bytes before anything is read from its levels: signature, header words,
// channel table, every offset entry and count word, and the length (the
// file ends behind the 1 x 1 level). One variant that published files hold
// is taken too: channelCount 4 with raw levels of 12 and 6 bytes and no
// mask byte; its table says so. Otherwise the reason it is refused.
std::variant<Dxt1Layout, std::string> ParseDxt1(std::span<const std::uint8_t> plain);

// The plain form of any DXT1 texture is no longer than this (4096 x 4096
// with every level); no DXT1 file, plain or container, is read beyond it.
std::size_t LargestDxt1PlainBytes();

// Writes the header, channel table, offset table and the count words of
// `layout` into `out`, which holds layout.length zero bytes: word 16 = 1,
// flags 0x11, the side twice, format 18, the channel count, name "Unknown"
// and the program's comment.
void WriteDxt1Head(const Dxt1Layout& layout, std::vector<std::uint8_t>& out);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_DXT1_FORMAT_H_
