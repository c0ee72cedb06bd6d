/*
 * Holds a picture as rows of red, green and blue bytes and turns it into a complete bitmap file in
 * memory before writing it. Each change of extent goes through one size check before the old
 * pixels are replaced, so a refused extent leaves the picture as it was. The size functions share
 * one stride formula, which keeps the header fields and the layout of the rows in agreement.
 */
#include "viewer/bmp_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/coding.h"
#include "core/file_error.h"
#include "core/platform.h"
#include "core/replacement.h"

namespace dideroz {

namespace {

// Serves both as the base of the file size and as the pixel offset written to the header, so the
// two change together.
constexpr std::int32_t kHeaderBytes = 54;        // file header + information header
constexpr std::int32_t kInfoHeaderBytes = 40;
constexpr std::int32_t kTrailingZeroBytes = 2;
constexpr std::int32_t kChannels = 3;

// Stride as ((3 x width - 1) \ 4 + 1) x 4 with truncating division, in
// 64-bit so a wide picture cannot overflow the arithmetic.
std::int64_t StrideFor(std::int64_t width) { return ((3 * width - 1) / 4 + 1) * 4; }

// A 1 x 1 picture takes 54 + 4 + 2 = 60 bytes.
std::int64_t FileSizeFor(std::int64_t width, std::int64_t height) {
  return kHeaderBytes + StrideFor(width) * height + kTrailingZeroBytes;
}

// Every size of the file must fit its signed 32-bit header field; checked
// before the pixels are allocated.
void CheckExtent(std::int32_t height, std::int32_t width) {
  if (height < 0 || width < 0) {
    throw std::length_error("a bitmap cannot have a negative extent");
  }
  if (FileSizeFor(width, height) > std::numeric_limits<std::int32_t>::max()) {
    throw std::length_error("the bitmap would exceed the 32-bit file size field");
  }
}

// Writes the low byte first, as the format asks: 24 becomes 24, 0. The caller must leave room for
// two bytes at `offset`.
void PutUint16At(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

BMPImage::BMPImage() : pixels_(1, 1, kChannels) {}

void BMPImage::Resize(std::int32_t height, std::int32_t width) {
  CheckExtent(height, width);
  pixels_ = PixelArray(height, width, kChannels);
}

// Keeps the other extent: on a new picture SetWidth(4) gives 1 row of 4, and SetHeight(3) after it
// 3 rows of 4. Set both before any pixels, since each call clears them.
void BMPImage::SetWidth(std::int32_t lngWidthIn) { Resize(Height(), lngWidthIn); }

void BMPImage::SetHeight(std::int32_t lngHeightIn) { Resize(lngHeightIn, Width()); }

std::int32_t BMPImage::RowStride() const {
  return static_cast<std::int32_t>(StrideFor(Width()));
}

std::int32_t BMPImage::ImageDataSize() const {
  return static_cast<std::int32_t>(StrideFor(Width()) * Height());
}

std::int32_t BMPImage::FileSize() const {
  return static_cast<std::int32_t>(FileSizeFor(Width(), Height()));
}

void BMPImage::Receive(const PixelArray& arrayin) {
  CheckExtent(arrayin.rows(), arrayin.columns());
  if (arrayin.channels() == kChannels) {
    pixels_ = arrayin;
    return;
  }
  PixelArray adopted(arrayin.rows(), arrayin.columns(), kChannels);
  // One channel in fills red and leaves green and blue 0; with four, the last is dropped.
  const std::int32_t kept = std::min(arrayin.channels(), kChannels);
  for (std::int32_t r = 0; r < arrayin.rows(); ++r) {
    for (std::int32_t c = 0; c < arrayin.columns(); ++c) {
      for (std::int32_t k = 0; k < kept; ++k) {
        adopted.at(r, c, k) = arrayin.at(r, c, k);
      }
    }
  }
  pixels_ = std::move(adopted);
}

void BMPImage::SetPixel(std::int32_t Vloc, std::int32_t Hloc, std::uint8_t Rval,
                        std::uint8_t Gval, std::uint8_t Bval) {
  if (Vloc < 0 || Vloc >= Height() || Hloc < 0 || Hloc >= Width()) return;
  pixels_.at(Vloc, Hloc, 0) = Rval;
  pixels_.at(Vloc, Hloc, 1) = Gval;
  pixels_.at(Vloc, Hloc, 2) = Bval;
}

std::vector<std::uint8_t> BMPImage::FileBytes() const {
  const std::int32_t width = Width();
  const std::int32_t height = Height();
  const std::size_t stride = static_cast<std::size_t>(RowStride());
  // Zero-filling the whole file first is what provides the row padding and the two closing bytes,
  // which no later step writes.
  std::vector<std::uint8_t> file(static_cast<std::size_t>(FileSize()), 0);

  file[0] = 'B';
  file[1] = 'M';
  PutInt32At(file, 2, FileSize());
  PutUint16At(file, 6, 0);
  PutUint16At(file, 8, 0);
  PutInt32At(file, 10, kHeaderBytes);
  PutInt32At(file, 14, kInfoHeaderBytes);
  PutInt32At(file, 18, width);
  PutInt32At(file, 22, height);  // positive: rows are stored bottom-up
  PutUint16At(file, 26, 1);      // planes
  PutUint16At(file, 28, static_cast<std::uint16_t>(bitCount_));
  PutInt32At(file, 30, 0);       // no compression
  PutInt32At(file, 34, ImageDataSize());
  PutInt32At(file, 38, horizontalResolution_);
  PutInt32At(file, 42, verticalResolution_);
  PutInt32At(file, 46, 0);       // colours used
  PutInt32At(file, 50, 0);       // important colours

  // The bottom row comes first; each pixel is stored blue, green, red. The
  // padding and the two bytes after the block stay zero.
  std::size_t offset = kHeaderBytes;
  // For 2 rows of 1 pixel, row 1 goes to offset 54 and row 0 to 58, with the closing zeros at 62
  // and 63. With no rows the loop is skipped and 56 bytes remain.
  for (std::int32_t r = height - 1; r >= 0; --r) {
    std::uint8_t* out = file.data() + offset;
    const std::uint8_t* in = pixels_.data() + pixels_.Index(r, 0, 0);
    for (std::int32_t c = 0; c < width; ++c) {
      // Memory holds red, green, blue in channels 0 to 2, the order SetPixel uses, so the outer
      // two swap places here.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out += kChannels;
      in += kChannels;
    }
    // Moves by the stride and not by the bytes written, which steps over the padding.
    offset += stride;
  }
  return file;
}

// The bytes are complete before the disk is touched, so running out of memory while building them
// leaves an older file alone.
void BMPImage::WriteFile(const std::string& filename) const {
  PutFileInPlace(filename, FileBytes());
}

}  // namespace dideroz
