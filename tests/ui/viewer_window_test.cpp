// The viewer window's rules: its captions, reading a picture, and the row
// of pictures as they load.
#include "ui/viewer_window.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace dideroz {
namespace {

TEST(ViewerWindowTest, CaptionsAndPictureFiles) {
  EXPECT_EQ(ViewerCaption(""), "Glimmerbox");
  EXPECT_EQ(ViewerCaption("a.ace"), "Glimmerbox - a.ace");
  testing::ScratchFolder scratch;
  testing::WriteBytes(scratch.File("p.bmp"), {'B', 'M'});
  EXPECT_EQ(ReadPicture(scratch.File("p.bmp")), (std::vector<std::uint8_t>{'B', 'M'}));
  EXPECT_EQ(ReadPicture(scratch.File("missing.bmp")), std::nullopt);
}

TEST(ViewerWindowTest, PicturesLieInARowWithGapsAndARowStopsAtOneThatFails) {
  std::vector<PicturePlace> places;
  const auto sizes = [&](std::optional<std::size_t> failing) {
    places.clear();
    return [&places, failing](std::size_t i, const PicturePlace& place) -> std::optional<PictureSize> {
      places.push_back(place);
      if (failing && i == *failing) return std::nullopt;
      return PictureSize{static_cast<std::int32_t>(300 - 100 * i), static_cast<std::int32_t>(100 + 100 * i)};
    };
  };
  const PictureRow row = LayOutPictures(3, sizes(std::nullopt));
  EXPECT_TRUE(row.complete);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].left, kPictureGap);
  EXPECT_EQ(places[1].left, kPictureGap + 300 + kPictureGap);
  EXPECT_EQ(places[2].left, kPictureGap + 300 + kPictureGap + 200 + kPictureGap);
  for (const PicturePlace& place : places) EXPECT_EQ(place.top, kPictureGap);
  EXPECT_EQ(row.contentWidth, 4 * kPictureGap + 600);
  EXPECT_EQ(row.contentHeight, 2 * kPictureGap + 300);

  // The second fails: nothing after it is asked, the content is what lay
  // before its place.
  const PictureRow broken = LayOutPictures(3, sizes(1));
  EXPECT_FALSE(broken.complete);
  EXPECT_EQ(places.size(), 2u);
  EXPECT_EQ(broken.contentWidth, 2 * kPictureGap + 300);
  EXPECT_EQ(broken.contentHeight, 100);
}

}  // namespace
}  // namespace dideroz
