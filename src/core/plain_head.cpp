/*
 * Turns the first bytes of a plain texture into fields and works out from them where its levels
 * lie. ParsePlainHead reads each field that the bytes hold, and PlaceLevels combines the first row
 * offset entry with a layout and a side into a first row, a level count and an end. The loader's
 * path runs through PlainTextureExtent to LoaderKeep, while the mip comparison runs through
 * LowerLevelsBehind, and the two judge format and side by different tests. Nothing is kept between
 * calls, and a missing or refused value travels upwards as nullopt.
 */
#include "core/plain_head.h"

#include <algorithm>

#include "core/coding.h"

namespace dideroz {

namespace {

// The int32 at `offset`, where `bytes` holds all four of its bytes.
std::optional<std::int32_t> Int32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (!HasInt32At(bytes, offset)) return std::nullopt;
  return DecodeInt32(bytes.data() + offset);
}

// The index of a raster layout's table start in PlainHead::firstEntries.
std::size_t EntryIndex(const RasterLayout& layout) {
  // A further raster format needs its own case and slot here and a place in ParsePlainHead's loop;
  // otherwise it would share slot 2 and be given the entry read at the alpha table's start.
  switch (layout.surfaceFormat) {
    case kFormatColour: return 0;
    case kFormatMask: return 1;
    default: return 2;
  }
}

}  // namespace

std::optional<std::int32_t> PlainHead::FirstEntry(const RasterLayout& layout) const {
  return firstEntries[EntryIndex(layout)];
}

PlainHead ParsePlainHead(std::span<const std::uint8_t> plainForm) {
  PlainHead head;
  head.signature = IsPlainSignature(plainForm);
  head.width = Int32At(plainForm, kOffsetWidth);
  head.height = Int32At(plainForm, kOffsetHeight);
  head.surfaceFormat = Int32At(plainForm, kOffsetSurfaceFormat);
  // One byte is enough here, so a head cut inside the word gives the low byte but no
  // surfaceFormat.
  if (plainForm.size() > kOffsetSurfaceFormat) head.surfaceFormatLowByte = plainForm[kOffsetSurfaceFormat];
  head.channelCount = Int32At(plainForm, kOffsetChannelCount);
  for (const std::int32_t format : {kFormatColour, kFormatMask, kFormatAlpha}) {
    const RasterLayout layout = *LayoutForFormat(format);
    head.firstEntries[EntryIndex(layout)] = Int32At(plainForm, layout.rowTableStart);
  }
  return head;
}

std::optional<LevelPlacement> PlaceLevels(const PlainHead& head, const RasterLayout& layout,
                                          std::int32_t side) {
  const std::optional<std::int32_t> firstEntry = head.FirstEntry(layout);
  if (!firstEntry) return std::nullopt;
  LevelPlacement placement;
  // Widened before the addition, so an entry near the int32 limit cannot overflow. The sum may be
  // negative, and callers test that before they use bytesNeeded.
  placement.firstRow = std::int64_t{*firstEntry} + kRowOffsetBase;
  placement.hasMips = HasMips(*firstEntry, layout.rowTableStart, side);
  placement.levels = placement.hasMips ? LevelCountForSide(side) : 1;
  placement.bytesNeeded = PlainFileBytesNeeded(layout.alphaType, side,
                                               static_cast<std::uint32_t>(placement.levels),
                                               placement.firstRow);
  return placement;
}

std::optional<std::uint64_t> PlainTextureExtent(std::span<const std::uint8_t> head) {
  const PlainHead parsed = ParsePlainHead(head);
  // Only the height is tested, although the width is dereferenced next: this rests on the width
  // lying before the height in the header.
  if (!parsed.signature || !parsed.height || !parsed.surfaceFormatLowByte) return std::nullopt;
  const std::int32_t side = *parsed.width;
  // The loader takes the layout from the low byte of surfaceFormat.
  const std::optional<RasterLayout> layout = LayoutForFormat(*parsed.surfaceFormatLowByte);
  if (side != *parsed.height || !layout || !IsSupportedSide(side)) return std::nullopt;
  const std::optional<LevelPlacement> placement = PlaceLevels(parsed, *layout, side);
  if (!placement || placement->firstRow < 0) return std::nullopt;
  return placement->bytesNeeded;
}

namespace {

std::optional<std::span<const std::uint8_t>> LowerLevelsBehind(
    const PlainHead& head, std::span<const std::uint8_t> plainFile) {
  // The channel count stands for the fields before it: a head long enough to hold it also holds
  // the format, width and height dereferenced below.
  if (!head.signature || !head.channelCount) return std::nullopt;
  const std::optional<RasterLayout> layout = LayoutForFormat(*head.surfaceFormat);
  const std::int32_t side = *head.width;
  if (!layout || side != *head.height || !IsPowerOfTwo(side)) return std::nullopt;
  const std::optional<LevelPlacement> placement = PlaceLevels(head, *layout, side);
  // Without the hasMips test, two textures without mips would give two empty spans, which
  // SameLowerLevels would take for equal.
  if (!placement || placement->firstRow < 0 || !placement->hasMips) return std::nullopt;
  // The end of a one-level file is where the second level starts: with side 4, the span from here
  // to the end covers the 2 x 2 and 1 x 1 levels.
  const std::uint64_t top = PlainFileBytesNeeded(layout->alphaType, side, 1, placement->firstRow);
  const std::uint64_t end = placement->bytesNeeded;
  // A file cut short anywhere in its levels gives nothing rather than a partial span; this also
  // keeps subspan within its bounds.
  if (end > plainFile.size()) return std::nullopt;
  return plainFile.subspan(static_cast<std::size_t>(top), static_cast<std::size_t>(end - top));
}

}  // namespace

std::optional<std::span<const std::uint8_t>> LowerLevelBytes(
    std::span<const std::uint8_t> plainFile) {
  return LowerLevelsBehind(ParsePlainHead(plainFile), plainFile);
}

bool SameLowerLevels(std::span<const std::uint8_t> plainFile,
                     std::span<const std::uint8_t> otherPlainFile) {
  const PlainHead head = ParsePlainHead(plainFile);
  const PlainHead otherHead = ParsePlainHead(otherPlainFile);
  const auto levels = LowerLevelsBehind(head, plainFile);
  const auto otherLevels = LowerLevelsBehind(otherHead, otherPlainFile);
  if (!levels || !otherLevels) return false;
  // A readable format implies both heads hold the surface format.
  if (head.surfaceFormat != otherHead.surfaceFormat) return false;
  // The lengths are compared too, so different sides do not match. The spans start behind the top
  // level, so differing first rows or top levels do not matter.
  return std::equal(levels->begin(), levels->end(), otherLevels->begin(), otherLevels->end());
}

std::optional<std::uint64_t> LoaderKeep(std::span<const std::uint8_t> head) {
  const std::optional<std::uint64_t> extent = PlainTextureExtent(head);
  // An extent equal to the limit is still kept.
  if (!extent || *extent > LargestPlainFileBytes()) return std::nullopt;
  return extent;
}

}  // namespace dideroz
