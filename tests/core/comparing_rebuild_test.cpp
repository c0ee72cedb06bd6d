// The rebuild that compares as it writes, against a fresh rebuild compared
// afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ace_file.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ComparingRebuildTest, FindsWhatAComparisonAfterwardsFinds) {
  for (const std::int16_t alphaType : {kAlphaNone, kAlphaMask, kAlpha8Bit}) {
    const PixelArray top = testing::PictureLike(64, alphaType, 5);
    const Bytes fresh = testing::BuildPlainAce(testing::IndependentChain(top), alphaType);
    testing::ScriptedMessenger messenger;
    Bytes rebuilt;
    // The first row relies on this result being stable: rebuilding it once more has to give the
    // same bytes.
    ASSERT_EQ(AceFile(messenger).RebuildPlainInMemory(fresh, RebuildOptions{}, rebuilt), 0);
    std::vector<PixelArray> staleChain = testing::IndependentChain(testing::PictureLike(64, alphaType, 6));
    // With the right top level put back, only the lower levels are out of date.
    staleChain.front() = top;
    Bytes lastByteOff = rebuilt;
    // The file's last byte belongs to the 1 x 1 row. In a mask texture it is the mask byte, where
    // 0x40 stands for a column that row does not have. The levels must still count as different,
    // so stored bytes are compared, not pixels.
    lastByteOff[lastByteOff.size() - 1] ^= 0x40;
    Bytes trailing = rebuilt;
    trailing.insert(trailing.end(), {0, 0, 0});

    struct Row {
      std::string name;
      Bytes input;
      bool mask;
      bool sameFile;
      bool sameLowerLevels;
    };
    const Row rows[] = {
        {"its own rebuild", rebuilt, false, true, true},
        {"another writer's header, right levels", fresh, false, false, true},
        {"stale levels", testing::BuildPlainAce(staleChain, alphaType), false, false, false},
        {"the 1 x 1 level off", lastByteOff, false, false, false},
        {"bytes beyond the texture", trailing, false, false, true},
        {"mask conversion", rebuilt, true, alphaType != kAlpha8Bit, alphaType != kAlpha8Bit},
        {"no mips", testing::BuildPlainAce({top}, alphaType), false, false, false},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name + ", alpha " + std::to_string(alphaType));
      const RebuildOptions options{true, row.mask};
      Bytes expected;
      ASSERT_EQ(AceFile(messenger).RebuildPlainInMemory(row.input, options, expected), 0);
      // RebuildComparing leaves its result in the buffer it is given, so it works on a copy and
      // row.input stays available for the comparisons below.
      Bytes plain = row.input;
      AceFile::PlainComparison found;
      ASSERT_EQ(AceFile(messenger).RebuildComparing(plain, options, found), 0);
      EXPECT_TRUE(plain == expected);
      EXPECT_EQ(found.sameFile, row.sameFile);
      // Each verdict is checked against the row's value and against a comparison of the finished
      // bytes, so the table itself is tested too.
      EXPECT_EQ(found.sameFile, expected == row.input);
      EXPECT_EQ(found.sameLowerLevels, row.sameLowerLevels);
      EXPECT_EQ(found.sameLowerLevels, SameLowerLevels(row.input, expected));
    }
  }
}

}  // namespace
}  // namespace dideroz
