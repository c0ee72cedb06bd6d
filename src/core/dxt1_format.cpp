/*
 * Computes where each part of a plain DXT1 file lies, checks an input against that and writes the
 * head of an output. PlaceLevels does the arithmetic for both directions: ParseDxt1 derives the
 * layout from the side and channel count alone and then requires the file's own table, length and
 * count words to agree, while WriteDxt1Head puts out the same values. Offsets in the file are thus
 * compared but never followed, and a layout that ParseDxt1 returns fits the bytes it was given.
 */
#include "core/dxt1_format.h"

#include <array>

#include "core/ace_layout.h"
#include "core/coding.h"

namespace dideroz {

namespace {

// The channel table of a DXT1 file: the entries of the raster formats 14
// and 16, although the pixels are blocks. Bits, then channel type.
constexpr std::array<std::array<std::int32_t, 2>, 4> kChannelEntries{{{8, 3}, {8, 4}, {8, 5}, {1, 2}}};

// Places the levels of `layout` back to back from its first level on, with
// raw levels of `raw2` and `raw1` bytes.
void PlaceLevels(Dxt1Layout& layout, std::size_t raw2, std::size_t raw1) {
  // Side 4 with four channels, whose table starts at 232, has three levels, so a 12-byte table and
  // a first level at 244. The levels take 12, 14 and 4 bytes and start at 244, 256 and 270; the
  // length is 274.
  std::size_t offset = layout.tableStart;
  std::size_t count = 0;
  for (std::int32_t s = layout.side; s > 0; s /= 2) ++count;
  offset += 4 * count;
  layout.levels.clear();
  for (std::int32_t s = layout.side; s > 0; s /= 2) {
    Dxt1Level level;
    level.side = s;
    level.offset = offset;
    level.blocks = s >= 4;
    const auto us = static_cast<std::size_t>(s);
    // A block takes 8 bytes for 16 texels, half a byte each: side 8 gives 4 + 32 = 36 bytes.
    level.bytes = level.blocks ? 4 + us * us / 2 : (s == 2 ? raw2 : raw1);
    offset += level.bytes;
    layout.levels.push_back(level);
  }
  layout.length = offset;
}

bool IsDxt1Side(std::int64_t side) {
  return side >= kDxt1MinSide && side <= kDxt1MaxSide && IsPowerOfTwo(side);
}

std::string Text(const char* text, std::int64_t value) { return text + std::to_string(value); }

}  // namespace

std::vector<std::int32_t> Dxt1Layout::TableEntries() const {
  std::vector<std::int32_t> entries;
  entries.reserve(levels.size());
  for (const Dxt1Level& level : levels) {
    entries.push_back(static_cast<std::int32_t>(level.offset - static_cast<std::size_t>(kRowOffsetBase)));
  }
  return entries;
}

std::size_t Dxt1RawRowBytes(std::int32_t n, std::int32_t channelCount) {
  // The mask byte holds a bit per pixel, so one is enough for a row of 1 or 2: with four channels
  // the rows are 4 and 7 bytes.
  return 3 * static_cast<std::size_t>(n) + (channelCount == 4 ? 1 : 0);
}

Dxt1Layout Dxt1LayoutFor(std::int32_t side, std::int32_t channelCount) {
  Dxt1Layout layout;
  layout.side = side;
  layout.channelCount = channelCount;
  layout.tableStart = kOffsetChannelTable + kChannelEntrySize * static_cast<std::size_t>(channelCount);
  PlaceLevels(layout, 2 * Dxt1RawRowBytes(2, channelCount), Dxt1RawRowBytes(1, channelCount));
  return layout;
}

// Four channels add a table entry and the mask bytes, so this pair gives the maximum, 11,185,154
// bytes.
std::size_t LargestDxt1PlainBytes() { return Dxt1LayoutFor(kDxt1MaxSide, 4).length; }

std::variant<Dxt1Layout, std::string> ParseDxt1(std::span<const std::uint8_t> plain) {
  if (plain.size() < kOffsetChannelTable || !IsPlainSignature(plain)) {
    return std::string("not a plain .ace file with a whole header");
  }
  const auto word = [&plain](std::size_t offset) { return DecodeInt32(plain.data() + offset); };
  if (word(kOffsetSurfaceFormat) != kFormatDxt1) return std::string("not a DXT1 texture");
  const std::int32_t channelCount = word(kOffsetChannelCount);
  if (channelCount != 3 && channelCount != 4) return Text("a channel count of ", channelCount) + " (3 or 4 for DXT1)";
  if (word(kOffsetHeaderWord16) != 1) return Text("header word 16 is not 1 but ", word(kOffsetHeaderWord16));
  const std::int32_t flags = word(kOffsetDxt1Flags);
  if ((flags & kDxt1FlagMips) == 0) return std::string("it has no mips (flag 0x01 is clear)");
  const std::int32_t width = word(kOffsetWidth);
  const std::int32_t height = word(kOffsetHeight);
  if (width != height) return std::string("not square");
  // Has to precede the layout: side 6 would give a block level of 18 bytes, not a multiple of 8.
  if (!IsDxt1Side(width)) return Text("a side that cannot be rebuilt: ", width) + " (a power of two from 4 to 4096)";

  Dxt1Layout layout = Dxt1LayoutFor(width, channelCount);
  // Everything up to the first level must be there before the table is read.
  if (plain.size() < layout.FirstLevel()) return std::string("the file ends inside its header");
  for (std::size_t k = 0; k < static_cast<std::size_t>(channelCount); ++k) {
    const std::size_t entry = kOffsetChannelTable + kChannelEntrySize * k;
    if (word(entry) != kChannelEntries[k][0] || word(entry + 4) != 0 ||
        word(entry + 8) != kChannelEntries[k][1] || word(entry + 12) != 0) {
      return Text("channel table entry ", static_cast<std::int64_t>(k)) + " is not that of a DXT1 texture";
    }
  }
  // These reads stay inside the file, as its size was checked against FirstLevel() and both
  // candidates have the same table start and number of entries.
  const auto tableMatches = [&plain, &word](const Dxt1Layout& candidate) {
    const std::vector<std::int32_t> entries = candidate.TableEntries();
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (word(candidate.tableStart + 4 * k) != entries[k]) return false;
    }
    return plain.size() == candidate.length;
  };
  // The variant's raw levels are 12 and 6 bytes instead of 14 and 4: the same 18 in total, so the
  // length cannot tell the two forms apart. Only the last table entry does, being 2 lower (for
  // side 4, 252 instead of 254).
  if (!tableMatches(layout)) {
    Dxt1Layout variant = layout;
    variant.rawMaskBytes = false;
    PlaceLevels(variant, 12, 6);
    if (channelCount != 4 || !tableMatches(variant)) {
      const std::vector<std::int32_t> entries = layout.TableEntries();
      for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::int32_t found = word(layout.tableStart + 4 * k);
        if (found != entries[k]) {
          return Text("level offset entry ", static_cast<std::int64_t>(k)) + " is " + std::to_string(found) +
                 ", not " + std::to_string(entries[k]);
        }
      }
      // Reached only when each table entry matched the written form, which leaves the length as
      // the mismatch.
      return plain.size() < layout.length
                 ? Text("the file ends before its last level, at byte ", static_cast<std::int64_t>(plain.size()))
                 : Text("bytes follow its last level: the file is longer than ",
                        static_cast<std::int64_t>(layout.length));
    }
    layout = std::move(variant);
  }
  for (const Dxt1Level& level : layout.levels) {
    if (!level.blocks) continue;
    const std::int32_t count = word(level.offset);
    // The length has matched by now, so the count word is in range. A negative one is turned away
    // before the cast makes it a large unsigned number.
    if (count < 0 || static_cast<std::size_t>(count) != level.BlockBytes()) {
      return Text("the count word of level side ", level.side) + " is " + std::to_string(count) + ", not " +
             std::to_string(level.BlockBytes());
    }
  }
  return layout;
}

void WriteDxt1Head(const Dxt1Layout& layout, std::vector<std::uint8_t>& out) {
  PutTextAt(out, 0, kPlainSignature);
  PutInt32At(out, kOffsetHeaderWord16, 1);
  PutInt32At(out, kOffsetDxt1Flags, kDxt1WrittenFlags);
  PutInt32At(out, kOffsetWidth, layout.side);
  PutInt32At(out, kOffsetHeight, layout.side);
  PutInt32At(out, kOffsetSurfaceFormat, kFormatDxt1);
  PutInt32At(out, kOffsetChannelCount, layout.channelCount);
  PutTextAt(out, kOffsetNameText, kNameText);
  PutTextAt(out, kOffsetCommentText, kCommentText);
  // The words at 4 and 12 of each entry keep the zeros `out` came with; ParseDxt1 insists on them.
  for (std::size_t k = 0; k < static_cast<std::size_t>(layout.channelCount); ++k) {
    const std::size_t entry = kOffsetChannelTable + kChannelEntrySize * k;
    PutInt32At(out, entry, kChannelEntries[k][0]);
    PutInt32At(out, entry + 8, kChannelEntries[k][1]);
  }
  const std::vector<std::int32_t> entries = layout.TableEntries();
  for (std::size_t k = 0; k < entries.size(); ++k) PutInt32At(out, layout.tableStart + 4 * k, entries[k]);
  for (const Dxt1Level& level : layout.levels) {
    if (level.blocks) PutInt32At(out, level.offset, static_cast<std::int32_t>(level.BlockBytes()));
  }
}

}  // namespace dideroz
