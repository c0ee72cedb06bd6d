// A reader of 24-bit bottom-up bitmaps for the tests, written from the file
// layout and sharing no code with the writer: the second opinion on what a
// bitmap holds.
#ifndef DIDEROZ_TESTS_VIEWER_BMP_READER_H_
#define DIDEROZ_TESTS_VIEWER_BMP_READER_H_

#include <cstdint>
#include <optional>
#include <vector>

namespace dideroz::testing {

struct RgbPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgb;  // top row first, red, green, blue

  std::uint8_t at(std::int32_t row, std::int32_t column, std::int32_t channel) const {
    return rgb[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(column)) * 3 + static_cast<std::size_t>(channel)];
  }
};

inline std::uint32_t LittleEndian(const std::vector<std::uint8_t>& b, std::size_t at,
                                  std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return value;
}

// Nothing unless the bytes are a complete 24-bit bitmap with bottom-up rows.
inline std::optional<RgbPicture> ReadBmp24(const std::vector<std::uint8_t>& file) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  if (LittleEndian(file, 28, 2) != 24 || LittleEndian(file, 30, 4) != 0) return std::nullopt;
  RgbPicture picture;
  picture.width = static_cast<std::int32_t>(LittleEndian(file, 18, 4));
  picture.height = static_cast<std::int32_t>(LittleEndian(file, 22, 4));
  const std::size_t pixelsAt = LittleEndian(file, 10, 4);
  const std::size_t width = static_cast<std::size_t>(picture.width);
  const std::size_t height = static_cast<std::size_t>(picture.height);
  const std::size_t rowBytes = (width * 3 + 3) / 4 * 4;
  if (picture.width < 0 || picture.height < 0 || pixelsAt + rowBytes * height > file.size()) {
    return std::nullopt;
  }
  picture.rgb.resize(width * height * 3);
  for (std::size_t stored = 0; stored < height; ++stored) {
    const std::size_t row = height - 1 - stored;
    for (std::size_t column = 0; column < width; ++column) {
      const std::size_t from = pixelsAt + stored * rowBytes + column * 3;
      const std::size_t to = (row * width + column) * 3;
      picture.rgb[to] = file[from + 2];
      picture.rgb[to + 1] = file[from + 1];
      picture.rgb[to + 2] = file[from];
    }
  }
  return picture;
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_VIEWER_BMP_READER_H_
