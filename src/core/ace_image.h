// One mip level's pixels: a contiguous buffer indexed by (row, column,
// channel), channels red, green, blue and, for alpha types 1 and 8, channel 3.
#ifndef DIDEROZ_CORE_ACE_IMAGE_H_
#define DIDEROZ_CORE_ACE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dideroz {

// A three-dimensional byte array in one block; byte (r, c, k) lives at
// (r x columns + c) x channels + k.
class PixelArray {
 public:
  PixelArray() = default;
  PixelArray(std::int32_t rows, std::int32_t columns, std::int32_t channels);

  std::int32_t rows() const { return rows_; }
  std::int32_t columns() const { return columns_; }
  std::int32_t channels() const { return channels_; }

  std::size_t Index(std::int32_t r, std::int32_t c, std::int32_t k) const {
    return (static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
            static_cast<std::size_t>(c)) * static_cast<std::size_t>(channels_) +
           static_cast<std::size_t>(k);
  }
  std::uint8_t& at(std::int32_t r, std::int32_t c, std::int32_t k) { return bytes_[Index(r, c, k)]; }
  std::uint8_t at(std::int32_t r, std::int32_t c, std::int32_t k) const { return bytes_[Index(r, c, k)]; }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  friend bool operator==(const PixelArray&, const PixelArray&) = default;

 private:
  std::int32_t rows_ = 0;
  std::int32_t columns_ = 0;
  std::int32_t channels_ = 0;
  std::vector<std::uint8_t> bytes_;
};

class AceImage {
 public:
  AceImage();  // a placeholder of one zero pixel, 3 channels

  // Takes a copy of the array; Height, Width and Depth follow its extents,
  // AlphaType the argument (0 when the array has 3 channels).
  void Receive(const PixelArray& arrayin, std::int16_t alphaType);
  // The same, adopting the array: for levels the program has just computed.
  void Receive(PixelArray&& arrayin, std::int16_t alphaType);

  // A copy of the pixels; changing it does not change the image.
  PixelArray Data() const { return pixels_; }
  // The pixels without a copy, for reading only.
  const PixelArray& Pixels() const { return pixels_; }

  std::int32_t Height() const { return pixels_.rows(); }
  std::int32_t Width() const { return pixels_.columns(); }
  std::int32_t Depth() const { return pixels_.channels(); }
  std::int16_t AlphaType() const { return alphaType_; }

  // Re-create the pixels at the new extent, every byte 0.
  void SetHeight(std::int32_t lngHeightIn);
  void SetWidth(std::int32_t lngWidthIn);

 private:
  void Resize(std::int32_t height, std::int32_t width, std::int32_t depth);

  PixelArray pixels_;
  std::int16_t alphaType_ = 0;
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_ACE_IMAGE_H_
