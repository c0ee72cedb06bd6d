#include "core/plain_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ace_file.h"
#include "core/coding.h"
#include "core/probe.h"
#include "core/refusal_reason.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every field is read only where the bytes hold all of it: a head cut at
// any length gives exactly the fields that end within it.
TEST(PlainHeadTest, ReadsOnlyTheFieldsTheBytesHold) {
  const Bytes file = testing::BuildPlainAce({testing::PictureLike(4, kAlphaNone)}, kAlphaNone);
  ASSERT_GE(file.size(), kPlainHeadBytes);
  for (std::size_t length = 0; length <= kPlainHeadBytes; ++length) {
    const PlainHead head = ParsePlainHead(std::span<const std::uint8_t>(file).first(length));
    EXPECT_EQ(head.signature, length >= 16) << length;
    EXPECT_EQ(head.width.has_value(), length >= 28) << length;
    EXPECT_EQ(head.height.has_value(), length >= 32) << length;
    EXPECT_EQ(head.surfaceFormatLowByte.has_value(), length >= 33) << length;
    EXPECT_EQ(head.surfaceFormat.has_value(), length >= 36) << length;
    EXPECT_EQ(head.channelCount.has_value(), length >= 40) << length;
    EXPECT_EQ(head.FirstEntry(*LayoutForFormat(kFormatColour)).has_value(), length >= 220) << length;
    EXPECT_EQ(head.FirstEntry(*LayoutForFormat(kFormatMask)).has_value(), length >= 236) << length;
    EXPECT_EQ(head.FirstEntry(*LayoutForFormat(kFormatAlpha)).has_value(), length >= 252) << length;
  }
  const PlainHead whole = ParsePlainHead(file);
  EXPECT_EQ(whole.width, 4);
  EXPECT_EQ(whole.surfaceFormat, kFormatColour);
  EXPECT_EQ(whole.channelCount, 3);
  // Format 14 at side 4 without mips: 4 row entries, the first row at 232.
  EXPECT_EQ(whole.FirstEntry(*LayoutForFormat(kFormatColour)), 232 - 16);
}

// The probe judges all 32 bits of the surface format, the loader only its
// low byte: a word with high bits set is an unknown format to the probe
// (and so to the reason and the lower-levels comparison) and format 14 to
// the loader and its extent.
TEST(PlainHeadTest, SurfaceFormatWithHighBitsSetIsReadTwoWays) {
  const std::vector<PixelArray> chain = testing::IndependentChain(testing::PictureLike(8, kAlphaNone));
  Bytes file = testing::BuildPlainAce(chain, kAlphaNone);
  const std::uint32_t word = 0x0100u | static_cast<std::uint32_t>(kFormatColour);
  EncodeFixed32(file.data() + kOffsetSurfaceFormat, word);

  const PlainHead head = ParsePlainHead(file);
  EXPECT_EQ(head.surfaceFormat, static_cast<std::int32_t>(word));
  EXPECT_EQ(head.surfaceFormatLowByte, kFormatColour);

  std::int16_t code = 0;
  EXPECT_FALSE(CheckAceBytes(file, file.size(), code, true));
  EXPECT_EQ(code, kCodeUnknownFormat);
  EXPECT_EQ(RefusalReason(ProbedHead{file, file.size()}, true),
            "surface format 270 is none that this program reads (14, 16, 17)");
  EXPECT_FALSE(LowerLevelBytes(file));

  EXPECT_EQ(PlainTextureExtent(file), file.size());
  testing::ScriptedMessenger messenger;
  AceFile texture(messenger);
  texture.LoadBytes(file);
  EXPECT_TRUE(messenger.shown().empty());
  ASSERT_EQ(texture.NumMips(), 4);
  EXPECT_EQ(texture.AlphaType(), kAlphaNone);
  EXPECT_EQ(texture.MipLevel(0).Pixels(), chain[0]);
}

// The levels below the top one, where the reader finds them, and the
// comparison that tells stale mips from current ones.
TEST(LowerLevelsTest, FoundWhereTheReaderReadsThemAndCompared) {
  using testing::BuildPlainAce;
  using testing::IndependentChain;
  using testing::PictureLike;
  const std::vector<PixelArray> chain = IndependentChain(PictureLike(4, 0, 5));
  const Bytes fresh = BuildPlainAce(chain, 0);
  // Format 14: the row table at 216 holds 4 + 2 + 1 rows, so the pixels
  // start at 244; the top level is 4 rows of 12 bytes, the two below it
  // 2 rows of 6 and 1 row of 3.
  const auto levels = LowerLevelBytes(fresh);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels->data() - fresh.data(), 244 + 48);
  EXPECT_EQ(levels->size(), 15u);

  std::vector<PixelArray> staleChain = chain;
  staleChain[2].data()[1] ^= 1;
  const Bytes stale = BuildPlainAce(staleChain, 0);
  std::vector<PixelArray> otherTopChain = chain;
  otherTopChain[0].data()[0] ^= 1;  // only the top level differs
  const Bytes otherTop = BuildPlainAce(otherTopChain, 0);
  const Bytes withoutMips = BuildPlainAce({chain[0]}, 0);
  const Bytes truncated(fresh.begin(), fresh.end() - 1);
  Bytes otherFormat = BuildPlainAce(IndependentChain(PictureLike(4, 1, 5)), 1);

  struct Row {
    const char* name;
    const Bytes& a;
    const Bytes& b;
    bool same;
  };
  const Row rows[] = {
      {"the same file", fresh, fresh, true},
      {"a top level apart", fresh, otherTop, true},
      {"one byte of level 2 apart", fresh, stale, false},
      {"no mips", withoutMips, fresh, false},
      {"cut short", truncated, fresh, false},
      {"another surface format", otherFormat, fresh, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SameLowerLevels(row.a, row.b), row.same) << row.name;
    EXPECT_EQ(SameLowerLevels(row.b, row.a), row.same) << row.name;
  }
  EXPECT_FALSE(LowerLevelBytes(withoutMips));
  EXPECT_FALSE(LowerLevelBytes(truncated));
  EXPECT_FALSE(LowerLevelBytes(testing::Containerize(fresh)));
}

}  // namespace
}  // namespace dideroz
