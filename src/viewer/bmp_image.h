// A picture of 8-bit red, green and blue values and its uncompressed 24-bit
// Windows bitmap file: a 14-byte file header, a 40-byte information header,
// no palette, rows stored bottom-up and padded to 4 bytes, and two zero bytes
// after the pixel block. All header fields are little-endian.
#ifndef DIDEROZ_VIEWER_BMP_IMAGE_H_
#define DIDEROZ_VIEWER_BMP_IMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/ace_image.h"

namespace dideroz {

// BMPImage: a picture in memory that writes itself as a .bmp file.
class BMPImage {
 public:
  // A 1 x 1 black picture.
  BMPImage();

  std::int32_t Width() const { return pixels_.columns(); }
  std::int32_t Height() const { return pixels_.rows(); }
  // Both re-create the pixels at the new extent, every byte 0; earlier
  // pixels are lost. A negative extent, or one whose file size would not fit
  // the header's 32-bit field, throws std::length_error.
  void SetWidth(std::int32_t lngWidthIn);
  void SetHeight(std::int32_t lngHeightIn);

  // Bytes of one stored row: three per pixel, padded to a multiple of 4.
  std::int32_t RowStride() const;
  // The pixel array as stored in the file: stride x height.
  std::int32_t ImageDataSize() const;
  // 54 header bytes, the pixel array and the two trailing zero bytes.
  std::int32_t FileSize() const;

  // A copy of the pixels: rows x columns x 3.
  PixelArray Data() const { return pixels_; }
  // Takes a copy of `arrayin`: height from its rows, width from its columns,
  // channels cut or zero-extended to exactly three. Throws std::length_error
  // for an extent the file could not hold.
  void Receive(const PixelArray& arrayin);
  // Sets the pixel at row `Vloc`, column `Hloc` to the red, green and blue
  // bytes `Rval`, `Gval`, `Bval`; a place outside the picture is ignored.
  void SetPixel(std::int32_t Vloc, std::int32_t Hloc, std::uint8_t Rval,
                std::uint8_t Gval, std::uint8_t Bval);

  // The whole bitmap file, exactly FileSize bytes.
  std::vector<std::uint8_t> FileBytes() const;
  // Puts the bitmap file at `filename`. The bytes go to a fresh, exclusively
  // created file in the same folder that is then renamed over `filename`, so
  // an older file of that name is replaced whole and a link planted at the
  // name is replaced rather than followed. Throws FileError.
  void WriteFile(const std::string& filename) const;

 private:
  void Resize(std::int32_t height, std::int32_t width);

  PixelArray pixels_;
  std::int16_t bitCount_ = 24;
  std::int32_t horizontalResolution_ = 2834;  // pixels per metre, about 72 dpi
  std::int32_t verticalResolution_ = 2834;
};

}  // namespace dideroz

#endif  // DIDEROZ_VIEWER_BMP_IMAGE_H_
