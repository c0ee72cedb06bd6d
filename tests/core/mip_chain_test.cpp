/*
 * Feeds blocks of four byte values to the box filter and compares the rounded mean.
 */
#include "core/ace_file.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include "ace_file_fixtures.h"

namespace dideroz {
namespace {

using testing::ReducedValue;

TEST(RebuildTest, BoxFilterRoundsTiesToEven) {
  // An exact half goes to the even neighbour: 0.5 gives 0, 1.5 and 2.5 give 2, 254.5 gives 254.
  const std::pair<std::array<std::uint8_t, 4>, int> rows[] = {
      {{0, 0, 1, 1}, 0},       {{1, 1, 2, 2}, 2},       {{3, 3, 2, 2}, 2},     {{0, 0, 255, 255}, 128},
      {{255, 255, 255, 254}, 255}, {{254, 254, 255, 255}, 254}, {{0, 0, 0, 255}, 64}, {{0, 255, 255, 255}, 191},
  };
  for (const auto& [values, expected] : rows) {
    EXPECT_EQ(ReducedValue(values), expected) << int(values[0]) << int(values[1]) << int(values[2]) << int(values[3]);
  }
}

}  // namespace
}  // namespace dideroz
