// The written bitmaps read back by Qt's own BMP reader, which shares nothing
// with the writer.
#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "viewer/bmp_image.h"

namespace dideroz {
namespace {

TEST(BMPReadbackTest, QtReadsTheRightPixels) {
  testing::ScratchFolder folder;
  std::mt19937 random(7);
  // Every padding length from 0 to 3, rows of one pixel, and a tall picture.
  for (auto [width, height] : std::vector<std::pair<int, int>>{
           {1, 1}, {2, 2}, {4, 4}, {3, 5}, {5, 2}, {7, 1}, {1, 9}, {64, 3}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    PixelArray pixels(height, width, 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels.data()[i] = static_cast<std::uint8_t>(random());
    }
    BMPImage image;
    image.Receive(pixels);
    const std::string path = folder.File(std::to_string(width) + "x" +
                                         std::to_string(height) + ".bmp");
    // Over a longer file of that name: only the new bitmap may be read.
    testing::WriteBytes(path, std::vector<std::uint8_t>(4096, 0x5A));
    image.WriteFile(path);
    ASSERT_EQ(testing::ReadBytes(path).size(), static_cast<std::size_t>(image.FileSize()));

    const QImage read(QString::fromStdString(path), "BMP");
    ASSERT_FALSE(read.isNull());
    ASSERT_EQ(read.width(), width);
    ASSERT_EQ(read.height(), height);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        const QRgb rgb = read.pixel(c, r);
        ASSERT_EQ(qRed(rgb), pixels.at(r, c, 0)) << r << "," << c;
        ASSERT_EQ(qGreen(rgb), pixels.at(r, c, 1)) << r << "," << c;
        ASSERT_EQ(qBlue(rgb), pixels.at(r, c, 2)) << r << "," << c;
      }
    }
  }
}

}  // namespace
}  // namespace dideroz
