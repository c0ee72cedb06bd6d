/*
 * Checks the DXT1 file layout from both directions: files built by the test fixture are parsed and
 * compared with computed offsets and sizes, and a head written by the program is compared with the
 * fixture's bytes. The expected numbers come from the loops here, from worked tables, or from the
 * fixture, so parser and writer don't vouch for each other. Damaged files go through the same
 * parser, which returns either a layout or a refusal text. The last test also sends a parsed
 * variant through the rebuild.
 */
#include "core/dxt1_format.h"
#include "core/dxt1_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/dxt1_files.h"

namespace dideroz {
namespace {

using testing::BuildDxt1Ace;
using testing::Dxt1Fixture;
using testing::Get32;
using testing::Put32;

// Reports a refusal as a non-fatal failure and hands back an empty layout, because a GoogleTest
// ASSERT can't be used in a function that returns a value. Callers that index levels need their
// own size check first.
Dxt1Layout Parsed(const std::vector<std::uint8_t>& file) {
  auto parsed = ParseDxt1(file);
  if (auto* refusal = std::get_if<std::string>(&parsed)) {
    ADD_FAILURE() << *refusal;
    return {};
  }
  return std::get<Dxt1Layout>(parsed);
}

// Accepted files yield the text "(accepted)", so an unexpected acceptance shows up as a plain
// string mismatch.
std::string Refusal(const std::vector<std::uint8_t>& file) {
  auto parsed = ParseDxt1(file);
  auto* refusal = std::get_if<std::string>(&parsed);
  return refusal ? *refusal : std::string("(accepted)");
}

// Every side and both channel counts: the writer here and the parser agree
// on every level's place, the table's entries and count words as the
// format has them, and the program's own head writes the same table.
TEST(Dxt1Layout, RoundTripsEverySideAndChannelCount) {
  for (std::int32_t cc : {3, 4}) {
    for (std::int32_t side = 4; side <= 2048; side *= 2) {
      SCOPED_TRACE("side " + std::to_string(side) + ", channelCount " + std::to_string(cc));
      Dxt1Fixture fixture;
      fixture.side = side;
      fixture.channelCount = cc;
      const std::vector<std::uint8_t> file = BuildDxt1Ace(fixture);
      const Dxt1Layout layout = Parsed(file);
      // The channel table starts at 168 with 16 bytes per channel: 168 + 48 = 216 for three
      // channels, 168 + 64 = 232 for four.
      const std::size_t table = cc == 3 ? 216 : 232;
      ASSERT_EQ(layout.tableStart, table);
      std::size_t levels = 0;
      for (std::int32_t s = side; s > 0; s /= 2) ++levels;
      // Must stop the test on a mismatch, since the code below indexes levels up to this count and
      // also at levels - 2. Side 4 gives the fewest, three (4, 2, 1).
      ASSERT_EQ(layout.levels.size(), levels);
      EXPECT_EQ(layout.FirstLevel(), table + 4 * levels);
      EXPECT_EQ(layout.length, file.size());
      for (std::size_t k = 0; k < levels; ++k) {
        const Dxt1Level& level = layout.levels[k];
        EXPECT_EQ(level.side, side >> k);
        // Table entries are 16 less than the position in the file: a level at byte 260 is stored
        // as 244.
        EXPECT_EQ(level.offset, Get32(file, table + 4 * k) + 16) << "level " << k;
        // Block levels begin with a count of their block bytes, 8 per 4 x 4 block, so side 16
        // stores 4 * 4 * 8 = 128. The 2 x 2 and 1 x 1 levels have no such word.
        if (level.side >= 4) {
          EXPECT_EQ(Get32(file, level.offset), static_cast<std::uint32_t>(level.side / 4 * (level.side / 4) * 8));
        }
      }
      EXPECT_EQ(layout.levels.back().bytes, cc == 3 ? 3u : 4u);
      // Each raw row holds three bytes per texel, plus one mask byte with four channels: 2 * 6 =
      // 12 or 2 * (6 + 1) = 14.
      EXPECT_EQ(layout.levels[levels - 2].bytes, cc == 3 ? 12u : 14u);

      std::vector<std::uint8_t> written(layout.length, 0);
      // The layout comes from side and channel count alone, not from the parsed one, and the
      // buffer already has its full length.
      WriteDxt1Head(Dxt1LayoutFor(side, cc), written);
      for (std::size_t at = table; at < layout.FirstLevel(); at += 4) EXPECT_EQ(Get32(written, at), Get32(file, at));
      EXPECT_EQ(Get32(written, 16), 1u);
      EXPECT_EQ(Get32(written, 20), 0x11u);
      EXPECT_EQ(std::string(written.begin() + 44, written.begin() + 51), "Unknown");
      EXPECT_EQ(std::string(written.begin() + 60, written.begin() + 87), "----Zelopped by DiderOz----");
      for (std::size_t at = 168; at < table; ++at) EXPECT_EQ(written[at], file[at]) << "channel table byte " << at;
      for (const Dxt1Level& level : layout.levels) {
        if (level.blocks) {
          EXPECT_EQ(Get32(written, level.offset), Get32(file, level.offset));
        }
      }
    }
  }
}

TEST(Dxt1Layout, TheWorkedExamples) {
  const Dxt1Layout opaque = Dxt1LayoutFor(1024, 3);
  // Level 0 starts at 216 + 11 * 4 = 260 and takes 4 + 524288 bytes, so level 1 starts at 524552
  // and its entry is 524536.
  EXPECT_EQ(opaque.TableEntries(), (std::vector<std::int32_t>{244, 524536, 655612, 688384, 696580, 698632, 699148,
                                                              699280, 699316, 699328, 699340}));
  EXPECT_EQ(opaque.FirstLevel(), 260u);
  EXPECT_EQ(opaque.levels[8].offset, 699332u);
  EXPECT_EQ(opaque.levels[9].offset, 699344u);
  EXPECT_EQ(opaque.levels[10].offset, 699356u);
  EXPECT_EQ(opaque.length, 699359u);

  const Dxt1Layout trans = Dxt1LayoutFor(512, 4);
  EXPECT_EQ(trans.TableEntries(), (std::vector<std::int32_t>{256, 131332, 164104, 172300, 174352, 174868, 175000,
                                                             175036, 175048, 175062}));
  EXPECT_EQ(trans.FirstLevel(), 272u);
  EXPECT_EQ(trans.levels[0].BlockBytes(), 131072u);
  EXPECT_EQ(trans.levels[7].offset, 175052u);
  EXPECT_EQ(trans.levels[8].offset, 175064u);
  EXPECT_EQ(trans.levels[9].offset, 175078u);
  EXPECT_EQ(trans.length, 175082u);
}

// Every way a file can miss the layout is refused with its reason, and
// never read beyond its end: every cut of a valid file too.
TEST(Dxt1Layout, RefusesWhatDoesNotMatch) {
  Dxt1Fixture fixture;
  fixture.side = 16;
  fixture.channelCount = 4;
  const std::vector<std::uint8_t> good = BuildDxt1Ace(fixture);
  ASSERT_EQ(Parsed(good).length, good.size());

  struct Row {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint32_t>> edits;  // int32 fields to change
    const char* reason;
  };
  // Offsets for side 16 with four channels: five entries from 232 put level 0 at 252. It takes 4 +
  // 128 bytes, so level 1 is at 384 and entry 1 is 368.
  const Row rows[] = {
      {"channel count 5", {{36, 5}}, "a channel count of 5 (3 or 4 for DXT1)"},
      {"word 16", {{16, 2}}, "header word 16 is not 1 but 2"},
      {"no mips flag", {{20, 0x14}}, "it has no mips (flag 0x01 is clear)"},
      {"not square", {{28, 8}}, "not square"},
      {"side 2", {{24, 2}, {28, 2}}, "a side that cannot be rebuilt: 2 (a power of two from 4 to 4096)"},
      {"side 12", {{24, 12}, {28, 12}}, "a side that cannot be rebuilt: 12 (a power of two from 4 to 4096)"},
      {"side 8192", {{24, 8192}, {28, 8192}}, "a side that cannot be rebuilt: 8192 (a power of two from 4 to 4096)"},
      {"a channel entry", {{168 + 16 * 3, 8}}, "channel table entry 3 is not that of a DXT1 texture"},
      {"a table entry", {{232 + 4, 999}}, "level offset entry 1 is 999, not 368"},
      {"a count word", {{252, 100}}, "the count word of level side 16 is 100, not 128"},
      {"raster format", {{32, 16}}, "not a DXT1 texture"},
  };
  for (const Row& row : rows) {
    std::vector<std::uint8_t> file = good;
    for (const auto& [at, value] : row.edits) Put32(file, at, value);
    // A changed side or channel count also shifts the expected table and length, so the exact text
    // requires that the field itself is reported first.
    EXPECT_EQ(Refusal(file), row.reason) << row.name;
  }
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(Refusal(longer), "bytes follow its last level: the file is longer than 450");
  // Runs from the empty file to one byte short of the full 450.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_NE(Refusal(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))),
              "(accepted)")
        << "cut at " << cut;
  }
}

// Published files of one writer have 12- and 6-byte raw levels at
// channelCount 4 with a table that points at them; they are read as such.
TEST(Dxt1Layout, TakesTheVariantWithShortRawLevels) {
  Dxt1Fixture fixture;
  fixture.side = 8;
  fixture.channelCount = 4;
  fixture.raw2.assign(12, 7);
  fixture.raw1.assign(6, 9);
  const std::vector<std::uint8_t> file = BuildDxt1Ace(fixture);
  const Dxt1Layout layout = Parsed(file);
  // Both variants hold 18 raw bytes (12 + 6 or 14 + 4), so the file length can't tell them apart;
  // the last level's offset can, 308 here against 310.
  EXPECT_FALSE(layout.rawMaskBytes);
  EXPECT_EQ(layout.levels[2].bytes, 12u);
  EXPECT_EQ(layout.levels[3].bytes, 6u);
  // Rebuilt, it takes the standard layout, and its old levels are stale.
  const Dxt1Rebuilt rebuilt = RebuildDxt1(file);
  EXPECT_EQ(rebuilt.plain.size(), Dxt1LayoutFor(8, 4).length);
  EXPECT_FALSE(rebuilt.lowerLevelsSame);
  EXPECT_TRUE(std::holds_alternative<Dxt1Layout>(ParseDxt1(rebuilt.plain)));
  fixture.channelCount = 3;
  // With three channels 12 bytes is the normal 2 x 2 size, but the 1 x 1 level must be 3 bytes,
  // not 6.
  EXPECT_NE(Refusal(BuildDxt1Ace(fixture)), "(accepted)");
}

}  // namespace
}  // namespace dideroz
