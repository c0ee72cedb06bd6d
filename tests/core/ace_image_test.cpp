/*
 * Checks that AceImage takes in pixels with their extents, keeps them separate from the caller's
 * array, and starts at 1 x 1 x 3. The first two tests send pixels in through Receive and read them
 * back through Data.
 */
#include "core/ace_image.h"

#include <gtest/gtest.h>

namespace dideroz {
namespace {

TEST(AceImageTest, ReceiveTakesExtentsAndAlphaType) {
  struct Row {
    std::int32_t rows, columns, channels;
    std::int16_t alphaIn, alphaOut;
  };
  // Three-channel rows expect alpha type 0 even when 8 is passed in; four-channel rows keep the 1
  // or 8 they were given.
  const Row table[] = {
      {256, 256, 3, 8, 0}, {4, 4, 4, 1, 1}, {4, 4, 4, 8, 8}, {1, 1, 4, 8, 8}, {2, 6, 3, 0, 0}};
  for (const Row& row : table) {
    PixelArray pixels(row.rows, row.columns, row.channels);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels.data()[i] = static_cast<std::uint8_t>(i * 31 + 7);
    AceImage image;
    image.Receive(pixels, row.alphaIn);
    EXPECT_EQ(image.Height(), row.rows);
    EXPECT_EQ(image.Width(), row.columns);
    EXPECT_EQ(image.Depth(), row.channels);
    EXPECT_EQ(image.AlphaType(), row.alphaOut);
    EXPECT_EQ(image.Data(), pixels);
  }
}

TEST(AceImageTest, NeverSharesItsPixels) {
  PixelArray pixels(1, 1, 4);
  pixels.at(0, 0, 0) = 1;
  pixels.at(0, 0, 3) = 200;
  AceImage image;
  image.Receive(pixels, 8);
  pixels.at(0, 0, 0) = 99;
  PixelArray copy = image.Data();
  copy.at(0, 0, 3) = 5;
  EXPECT_EQ(image.Data().at(0, 0, 0), 1);
  EXPECT_EQ(image.Data().at(0, 0, 3), 200);
}

TEST(AceImageTest, NewAndResizedImagesAreZero) {
  AceImage image;
  EXPECT_EQ(image.Height(), 1);
  EXPECT_EQ(image.Width(), 1);
  EXPECT_EQ(image.Depth(), 3);
  EXPECT_EQ(image.AlphaType(), 0);
  // Depth stays at 3 through both calls, so the result must equal a new 3 x 5 x 3 array.
  image.SetHeight(3);
  image.SetWidth(5);
  EXPECT_EQ(image.Data(), PixelArray(3, 5, 3));
}

}  // namespace
}  // namespace dideroz
