/*
 * Pins the arithmetic that locates rows, masks and mip levels in a texture file, along with the
 * rounding rule and the signature checks. The tests call free functions on fixed values and share
 * no state, so they can run in any order.
 */
#include "core/ace_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RoundingTest, TiesGoToEven) {
  const std::pair<double, std::int64_t> rows[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.49, 3}, {254.5, 254}, {254.75, 255}, {127.5, 128}, {-0.5, 0}};
  for (const auto& [value, expected] : rows) EXPECT_EQ(RoundHalfEven(value), expected) << value;
  // The integer form used by the filter agrees with the rule on every sum
  // of four bytes.
  for (std::uint32_t sum = 0; sum <= 4 * 255; ++sum) {
    // Quarters are exact in a double, so ties compare reliably: sum 2 is 0.5 and gives 0, sum 6 is
    // 1.5 and gives 2.
    ASSERT_EQ(QuarterRoundHalfEven(sum), RoundHalfEven(sum / 4.0)) << sum;
  }
}

TEST(LayoutTest, MaskRowsLevelsAndTablePositions) {
  // The expected values follow n / 8 with ties to even and a minimum of 1: 12 gives 1.5, so 2; 20
  // gives 2.5, so also 2; 4 gives 0.5, raised to 1.
  const std::pair<std::int32_t, std::int32_t> maskRows[] = {
      {1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 2}, {256, 32}, {1024, 128}, {12, 2}, {20, 2}};
  for (const auto& [n, bytes] : maskRows) EXPECT_EQ(MaskRowBytes(n), bytes) << n;

  // Side 6 expects 4 levels, though halving rounded down (6, 3, 1) would give 3.
  const std::pair<std::int32_t, std::int32_t> levels[] = {{1, 1}, {2, 2}, {256, 9}, {1024, 11}, {6, 4}};
  for (const auto& [side, count] : levels) EXPECT_EQ(LevelCountForSide(side), count) << side;

  EXPECT_EQ(LayoutForFormat(14)->rowTableStart, 216u);
  EXPECT_EQ(LayoutForFormat(16)->rowTableStart, 232u);
  EXPECT_EQ(LayoutForFormat(17)->rowTableStart, 248u);
  EXPECT_FALSE(LayoutForFormat(18));
  EXPECT_EQ(RowBytes(kAlphaMask, 256), 800);  // 768 colour bytes, 32 mask bytes

  // A 256 x 256 colour file: 511 entries with mips, 256 without.
  EXPECT_TRUE(HasMips(2244, 216, 256));
  // With four-byte entries, the first argument is the table's end less 16: 216 + 256 * 4 - 16 =
  // 1224, and 511 entries give 2244.
  EXPECT_FALSE(HasMips(1224, 216, 256));
}

TEST(SignatureTest, PlainNeedsAllSixteenBytesContainerOnlyEight) {
  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  EXPECT_TRUE(IsPlainSignature(bytes("SIMISA@@@@@@@@@@")));
  EXPECT_FALSE(IsPlainSignature(bytes("SIMISA@@@@@@@@@A")));
  EXPECT_FALSE(IsPlainSignature(bytes("simisa@@@@@@@@@@")));
  EXPECT_FALSE(IsPlainSignature(bytes("SIMISA@@")));
  EXPECT_TRUE(IsContainerSignature(bytes("SIMISA@Fxxxxxxxx")));
  EXPECT_FALSE(IsContainerSignature(bytes("SIMISA@@@@@@@@@@")));
}

}  // namespace
}  // namespace dideroz
