/*
 * Checks the arithmetic that places pictures in a row and sizes the scroll bars around them. A
 * RowBuilder is driven in pairs, Next for a picture's place and Add for its size, and Finish then
 * gives the content size. LayoutScrollBars takes such a content size with the window's inner size,
 * and a table of cases pins its limits and rounding.
 */
#include "viewer/viewer_layout.h"

#include <vector>

#include <gtest/gtest.h>

namespace dideroz {
namespace {

// A 256-pixel picture measures 3840 units, 15 per pixel, and gaps of 15 lie around and between the
// pictures: 9 x 3840 + 10 x 15 = 34710 wide, 3840 + 2 x 15 = 3870 high.
TEST(RowBuilderTest, NinePicturesOf256PixelsGiveTheKnownContentSize) {
  RowBuilder row;
  for (int i = 0; i < 9; ++i) {
    const PicturePlace place = row.Next();
    EXPECT_EQ(place.left, 15 + i * (3840 + 15));
    EXPECT_EQ(place.top, 15);
    row.Add(3840, 3840);
  }
  const RowLayout layout = row.Finish();
  EXPECT_EQ(layout.contentWidth, 34710);
  EXPECT_EQ(layout.contentHeight, 3870);
  EXPECT_EQ(layout.places.size(), 9u);
}

// The tallest picture stands in the middle, so taking the first or last height would fail.
TEST(RowBuilderTest, TheTallestPictureSetsTheHeight) {
  RowBuilder row;
  for (auto [w, h] : std::vector<std::pair<int, int>>{{150, 300}, {600, 900}, {15, 15}}) {
    row.Next();
    row.Add(w, h);
  }
  const RowLayout layout = row.Finish();
  EXPECT_EQ(layout.contentWidth, 150 + 600 + 15 + 15 * 4);
  EXPECT_EQ(layout.contentHeight, 900 + 30);
  EXPECT_EQ(layout.places[2].left, 15 + 150 + 15 + 600 + 15);
}

// A bar's length is the inner size less 255, but at least 120. It is needed when the content
// exceeds the length before that minimum applies, which is why content of 60 in a window of 100
// still needs one. The limit is length minus content, held at 0 or below: 8460 - 34710 = -26250.
// The small change is a third of the length, so 34709 gives 11570, and the large change is the
// whole content. A bar not needed has zeros for all three.
TEST(LayoutScrollBarsTest, BarsFollowTheVisibleArea) {
  struct Row {
    const char* what;
    std::int32_t innerWidth, innerHeight, contentWidth, contentHeight;
    BarLayout horizontal, vertical;
  };
  // BarLayout: left, top, length, needed, limit, smallChange, largeChange.
  const std::vector<Row> rows = {
      {"the designed window on nine 256-pixel pictures", 8715, 7605, 34710, 3870,
       {0, 7350, 8460, true, 8460 - 34710, 2820, 34710}, {8460, 0, 7350, false, 0, 0, 0}},
      {"wider and taller than the row", 40000, 5000, 34710, 3870,
       {0, 4745, 39745, false, 0, 0, 0}, {39745, 0, 4745, false, 0, 0, 0}},
      {"exactly as wide as the row needs no scrolling", 34710 + 255, 3870 + 255, 34710, 3870,
       {0, 3870, 34710, false, 0, 0, 0}, {34710, 0, 3870, false, 0, 0, 0}},
      {"one unit short scrolls both ways", 34709 + 255, 3869 + 255, 34710, 3870,
       {0, 3869, 34709, true, -1, 11570, 34710}, {34709, 0, 3869, true, -1, 1290, 3870}},
      {"small change is a third, rounded", 1500 + 255, 1000 + 255, 34710, 3870,
       {0, 1000, 1500, true, 1500 - 34710, 500, 34710}, {1500, 0, 1000, true, 1000 - 3870, 333, 3870}},
      {"shrunk below the shortest bar", 300, 200, 34710, 3870,
       {0, 120, 120, true, 120 - 34710, 40, 34710}, {120, 0, 120, true, 120 - 3870, 40, 3870}},
      {"a tiny content under a clamped bar never scrolls right", 100, 100, 60, 60,
       {0, 120, 120, true, 0, 40, 60}, {120, 0, 120, true, 0, 40, 60}},
  };
  // Compares field by field, so a failure names the field, while the traces below name the case
  // and the bar.
  auto expectBar = [](const BarLayout& got, const BarLayout& want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.needed, want.needed);
    EXPECT_EQ(got.limit, want.limit);
    EXPECT_EQ(got.smallChange, want.smallChange);
    EXPECT_EQ(got.largeChange, want.largeChange);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ScrollBarsLayout layout =
        LayoutScrollBars(row.innerWidth, row.innerHeight, row.contentWidth, row.contentHeight);
    {
      SCOPED_TRACE("horizontal");
      expectBar(layout.horizontal, row.horizontal);
    }
    {
      SCOPED_TRACE("vertical");
      expectBar(layout.vertical, row.vertical);
    }
  }
}

}  // namespace
}  // namespace dideroz
