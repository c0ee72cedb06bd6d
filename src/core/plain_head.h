// The head of a plain form (a plain file, or a container's plain copy):
// its fields read once, each only where the bytes hold it, and what the
// readers conclude from them about where the levels lie.
#ifndef DIDEROZ_CORE_PLAIN_HEAD_H_
#define DIDEROZ_CORE_PLAIN_HEAD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/ace_layout.h"

namespace dideroz {

// The header fields that anything reads; a field the bytes are too short
// for is nothing. The surface format is read two ways: the probe judges
// the whole 32-bit word, while the loader, which runs only on files the
// probe accepted, looks at its low byte alone. A word with high bits set
// is unknown to the probe and may still name a layout for the loader.
struct PlainHead {
  bool signature = false;  // all 16 bytes of "SIMISA@@@@@@@@@@"
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  std::optional<std::int32_t> surfaceFormat;         // the whole word
  std::optional<std::uint8_t> surfaceFormatLowByte;  // its first byte
  std::optional<std::int32_t> channelCount;

  // The first row offset entry of a raster layout (the int32 at its row
  // table's start), where the head holds it.
  std::optional<std::int32_t> FirstEntry(const RasterLayout& layout) const;

  // The first entries at the three table starts (216, 232, 248).
  std::array<std::optional<std::int32_t>, 3> firstEntries;
};

// Reads the head of `plainForm`: bounded reads only, whatever its length.
PlainHead ParsePlainHead(std::span<const std::uint8_t> plainForm);

// Where the levels behind a head lie, for a layout and a side the caller
// has taken from it.
struct LevelPlacement {
  std::int64_t firstRow = 0;   // the first row's file offset; negative is impossible
  bool hasMips = false;
  std::int32_t levels = 1;     // as the reader counts them: 1 without mips
  std::uint64_t bytesNeeded = 0;  // to the end of the last level
};
// Nothing when the head does not hold the layout's first row offset entry.
std::optional<LevelPlacement> PlaceLevels(const PlainHead& head, const RasterLayout& layout,
                                          std::int32_t side);

// How far the loader reads the plain form whose first bytes are `head`:
// to the end of the last level behind the first row offset entry. Nothing
// when the head already shows that the loader refuses the texture (not
// plain, not square, not a raster format, a side it does not support, no
// row offset entry, a first row before the start of the file).
std::optional<std::uint64_t> PlainTextureExtent(std::span<const std::uint8_t> head);

// The levels below the top one of a plain texture of a readable format
// with mips, as the reader takes them: the rows that follow the top level's
// rows, to the end of the 1 x 1 level. Nothing for any other file.
std::optional<std::span<const std::uint8_t>> LowerLevelBytes(
    std::span<const std::uint8_t> plainFile);

// True when two plain textures have the same surface format and the same
// lower levels, byte for byte: a file whose levels equal its rebuild's has
// no stale mips. False when either has no lower levels.
bool SameLowerLevels(std::span<const std::uint8_t> plainFile,
                     std::span<const std::uint8_t> otherPlainFile);

// What the loader keeps of a plain form, as a KeepDecision takes it: the
// texture's bytes and nothing beyond them, and nothing at all of a head it
// refuses or of a texture larger than the largest.
std::optional<std::uint64_t> LoaderKeep(std::span<const std::uint8_t> head);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLAIN_HEAD_H_
