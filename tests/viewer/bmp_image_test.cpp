/*
 * Compares the bytes and pixels a BMPImage gives with values worked out by hand. Numbered makes
 * pictures whose bytes tell their place, and Header and Concat build the file expected for them,
 * so a swapped row, column or channel shows as a wrong byte. Other tests cover taking pixels in,
 * refusing extents and replacing files inside a scratch folder. The last one hands a written
 * picture to a separate reader, which guards against a mistake shared by the writer and the
 * expected bytes.
 */
#include "viewer/bmp_image.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/bmp_reader.h"
#include "core/file_error.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// The two headers of a bitmap, laid out by hand.
Bytes Header(std::uint8_t fileSize, std::uint8_t width, std::uint8_t height,
             std::uint8_t dataSize) {
  // Each parameter fills only the low byte of a four-byte little-endian field, so it must stay
  // below 256; the largest file described here has 104 bytes. The pixels begin at 54, after
  // headers of 14 and 40 bytes.
  return {'B', 'M', fileSize, 0, 0, 0,  0, 0, 0, 0,  54, 0, 0, 0,
          40, 0, 0, 0,  width, 0, 0, 0,  height, 0, 0, 0,  1, 0,  24, 0,
          0, 0, 0, 0,  dataSize, 0, 0, 0,  0x12, 0x0B, 0, 0,  0x12, 0x0B, 0, 0,
          0, 0, 0, 0,  0, 0, 0, 0};
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A picture whose every byte tells where it is: red = 16 x row + column,
// green = red + 100, blue = red + 200.
BMPImage Numbered(std::int32_t width, std::int32_t height) {
  BMPImage image;
  // Both extents are set before the first pixel, because changing either one clears the picture.
  image.SetWidth(width);
  image.SetHeight(height);
  for (std::int32_t r = 0; r < height; ++r) {
    for (std::int32_t c = 0; c < width; ++c) {
      // Values stay distinct up to 16 columns; a wider row would run into the next row's numbers.
      // Blue passes 255 and wraps once red exceeds 55; the 4x4 picture ends at red 51, blue 251.
      const auto red = static_cast<std::uint8_t>(16 * r + c);
      image.SetPixel(r, c, red, static_cast<std::uint8_t>(red + 100),
                     static_cast<std::uint8_t>(red + 200));
    }
  }
  return image;
}

TEST(BMPImageTest, NewImageIsOneBlackPixel) {
  const BMPImage image;
  EXPECT_EQ(image.Width(), 1);
  EXPECT_EQ(image.Height(), 1);
  EXPECT_EQ(image.Data(), PixelArray(1, 1, 3));
  // 54 header bytes, one row padded to 4 and two closing zero bytes make 60. The data size of 4
  // leaves the closing two out.
  EXPECT_EQ(image.FileBytes(), Concat(Header(60, 1, 1, 4), {0, 0, 0, 0, 0, 0}));
}

// The stride is three bytes per pixel rounded up to a multiple of four, the data size is stride
// times height, and the file adds 54 header bytes and 2 closing ones. For 2x2: 6 becomes 8, then
// 16, then 72.
struct ExactFile {
  std::int32_t width;
  std::int32_t height;
  std::int32_t stride;
  std::int32_t imageDataSize;
  std::int32_t fileSize;
  Bytes expected;  // the whole file
};

TEST(BMPImageTest, FilesAreLaidOutByteForByte) {
  const std::vector<ExactFile> cases = {
      // One pixel: blue, green, red, one padding byte, then two zero bytes.
      {1, 1, 4, 4, 60, Concat(Header(60, 1, 1, 4), {200, 100, 0, 0, 0, 0})},
      // The bottom row comes first; each row has two padding bytes.
      {2, 2, 8, 16, 72,
       Concat(Header(72, 2, 2, 16), {216, 116, 16, 217, 117, 17, 0, 0,
                                     200, 100, 0, 201, 101, 1, 0, 0,
                                     0, 0})},
      // Three pixels need nine bytes, padded to twelve.
      {3, 1, 12, 12, 68,
       Concat(Header(68, 3, 1, 12), {200, 100, 0, 201, 101, 1, 202, 102, 2, 0, 0, 0, 0, 0})},
  };
  for (const ExactFile& row : cases) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    const BMPImage image = Numbered(row.width, row.height);
    EXPECT_EQ(image.RowStride(), row.stride);
    EXPECT_EQ(image.ImageDataSize(), row.imageDataSize);
    EXPECT_EQ(image.FileSize(), row.fileSize);
    EXPECT_EQ(image.FileBytes(), row.expected);
  }
}

TEST(BMPImageTest, FourByFourHasNoPaddingAndRowsBottomUp) {
  const BMPImage image = Numbered(4, 4);
  const Bytes file = image.FileBytes();
  ASSERT_EQ(file.size(), 104u);
  EXPECT_EQ(image.FileSize(), 104);
  EXPECT_EQ(image.ImageDataSize(), 48);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), Header(104, 4, 4, 48));
  Bytes pixels;
  // Rebuilds the stored order: last row first, and blue, green, red within a pixel. A row of 4 x 3
  // = 12 bytes is already a multiple of four, so nothing goes between rows.
  for (int r = 3; r >= 0; --r) {
    for (int c = 0; c < 4; ++c) {
      const int red = 16 * r + c;
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(red + 200),
                                   static_cast<std::uint8_t>(red + 100),
                                   static_cast<std::uint8_t>(red)});
    }
  }
  pixels.insert(pixels.end(), {0, 0});
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), pixels);
}

TEST(BMPImageTest, ReceiveKeepsThreeChannelsAndTakesExtentsFromTheArray) {
  PixelArray four(2, 5, 4);  // 2 rows, 5 columns
  // The 40 values all differ, so a channel copied from the wrong place, or a fourth channel
  // slipping in, cannot go unnoticed. Unequal extents likewise expose rows taken for columns.
  for (std::size_t i = 0; i < four.size(); ++i) four.data()[i] = static_cast<std::uint8_t>(i + 1);
  BMPImage image;
  image.Receive(four);
  EXPECT_EQ(image.Height(), 2);
  EXPECT_EQ(image.Width(), 5);
  const PixelArray kept = image.Data();
  ASSERT_EQ(kept.channels(), 3);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 5; ++c) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(kept.at(r, c, k), four.at(r, c, k));
    }
  }

  // With fewer than three channels the absent one reads as 0. The image still holds the 2x5
  // picture here, so this also covers receiving over earlier contents.
  PixelArray two(1, 1, 2);
  two.at(0, 0, 0) = 7;
  two.at(0, 0, 1) = 8;
  image.Receive(two);
  const PixelArray extended = image.Data();
  EXPECT_EQ(extended.channels(), 3);
  EXPECT_EQ(extended.at(0, 0, 0), 7);
  EXPECT_EQ(extended.at(0, 0, 1), 8);
  EXPECT_EQ(extended.at(0, 0, 2), 0);
}

TEST(BMPImageTest, DataIsACopyAndSettersClearThePixels) {
  BMPImage image = Numbered(3, 2);
  PixelArray copy = image.Data();
  copy.at(0, 0, 0) = 99;
  EXPECT_EQ(image.Data().at(0, 1, 0), 1);
  EXPECT_EQ(image.Data().at(0, 0, 0), 0);

  image.SetWidth(4);
  EXPECT_EQ(image.Data(), PixelArray(2, 4, 3));
  // Filled again, since the picture is already black after SetWidth and clearing by SetHeight
  // would not show.
  image = Numbered(3, 2);
  image.SetHeight(5);
  EXPECT_EQ(image.Data(), PixelArray(5, 3, 3));
}

TEST(BMPImageTest, SetPixelOutsideThePictureChangesNothing) {
  BMPImage image;
  image.SetWidth(3);
  image.SetHeight(2);
  const PixelArray before = image.Data();
  // The first row and the first column past the end, then both negative sides. Without a column
  // check, row 0, column 3 would land on row 1, column 0 of this three-wide picture.
  for (auto [row, column] : std::vector<std::pair<int, int>>{{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    image.SetPixel(row, column, 1, 2, 3);
  }
  EXPECT_EQ(image.Data(), before);
  // The last valid corner must still be written, so the bounds are not one too tight.
  image.SetPixel(1, 2, 1, 2, 3);
  EXPECT_EQ(image.Data().at(1, 2, 0), 1);
  EXPECT_EQ(image.Data().at(1, 2, 2), 3);
}

TEST(BMPImageTest, ExtentsTheHeaderCannotHoldAreRefusedBeforeAllocating) {
  BMPImage image;
  EXPECT_THROW(image.SetWidth(-1), std::length_error);
  EXPECT_THROW(image.SetHeight(-4), std::length_error);
  image.SetWidth(40000);
  // 40000 x 40000 x 3 bytes exceeds what a signed 32-bit size can hold. The refused call leaves
  // both extents as they were.
  EXPECT_THROW(image.SetHeight(40000), std::length_error);  // 4.8 GB of pixels
  EXPECT_EQ(image.Height(), 1);
  EXPECT_EQ(image.Width(), 40000);
}

TEST(BMPImageTest, WriteFileMakesTheFileOrReplacesALongerOneWhole) {
  ScratchFolder folder;
  const std::string path = folder.File("gbx0.bmp");
  const BMPImage image = Numbered(2, 2);
  image.WriteFile(path);
  EXPECT_EQ(ReadBytes(path), image.FileBytes());
  // The new file has only 72 bytes, so writing over the old one without cutting it would leave a
  // tail of 0xAB. The listing below also shows that no scratch file stays behind.
  WriteBytes(path, Bytes(5000, 0xAB));
  image.WriteFile(path);
  EXPECT_EQ(ReadBytes(path), image.FileBytes());
  EXPECT_EQ(folder.List(), std::vector<std::string>{"gbx0.bmp"});
}

TEST(BMPImageTest, WriteFileReplacesALinkAtTheNameInsteadOfFollowingIt) {
  ScratchFolder folder;
  const std::string victim = folder.File("victim");
  const std::string path = folder.File("gbx0.bmp");
  WriteBytes(victim, Bytes{1, 2, 3});
  std::filesystem::create_symlink(victim, path);

  const BMPImage image = Numbered(1, 1);
  image.WriteFile(path);
  // Opening the name for writing would have gone through the link and changed these three bytes.
  EXPECT_EQ(ReadBytes(victim), (Bytes{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(ReadBytes(path), image.FileBytes());
}

TEST(BMPImageTest, WriteFileIntoAMissingFolderThrowsFileError) {
  ScratchFolder folder;
  const std::string path = folder.File("missing/gbx0.bmp");
  try {
    BMPImage().WriteFile(path);
    FAIL() << "no FileError";
  } catch (const FileError& error) {
    EXPECT_EQ(error.path(), path);  // the bitmap, never a scratch name
  }
  // The failed write neither creates the missing folder nor leaves anything beside it.
  EXPECT_TRUE(folder.List().empty());
}

TEST(BMPImageTest, TheTestReaderAgreesWithTheWriter) {
  const BMPImage image = Numbered(5, 3);
  const auto picture = testing::ReadBmp24(image.FileBytes());
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 5);
  EXPECT_EQ(picture->height, 3);
  // Five pixels take 15 bytes and one of padding, so the reader has to skip padding, turn the rows
  // over and reorder the channels before the bytes can match.
  EXPECT_EQ(picture->rgb, image.Data().bytes());
}

}  // namespace
}  // namespace dideroz
