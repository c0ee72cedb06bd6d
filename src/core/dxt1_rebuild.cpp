/*
 * Builds new lower levels for a DXT1 texture and can measure how far the old ones were from them.
 * RebuildDxt1File turns container bytes into the plain form, RebuildDxt1 has ParseDxt1 check it,
 * and the loop there halves one PixelArray again and again, writing each result out as blocks or
 * raw rows. Two layouts are in play: the input's for reads from `plain`, and a fresh one for
 * writes. A refusal comes back as text in the result, with its `plain` empty.
 */
#include "core/dxt1_rebuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include "core/ace_file.h"
#include "core/ace_container.h"
#include "core/dxt1_decode.h"
#include "core/dxt1_encoder.h"
#include "core/file_services.h"

namespace dideroz {

namespace {

// Encodes a level of side 4 or more into its blocks at `out`.
void EncodeLevel(const PixelArray& level, bool punchThrough, std::uint8_t* out) {
  const std::int32_t channels = level.channels();
  // The level is square with a power-of-two side of 4 or more, so whole blocks cover it: side 8
  // gives 2 x 2 blocks, written row by row.
  const std::int32_t across = level.rows() / 4;
  Dxt1BlockTexels texels{};
  for (std::int32_t by = 0; by < across; ++by) {
    for (std::int32_t bx = 0; bx < across; ++bx, out += kDxt1BlockBytes) {
      for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 4; ++x) {
          const std::uint8_t* pixel = level.data() + level.Index(4 * by + y, 4 * bx + x, 0);
          std::uint8_t* texel = texels.data() + 4 * (4 * y + x);
          texel[0] = pixel[0];
          texel[1] = pixel[1];
          texel[2] = pixel[2];
          texel[3] = channels == 4 ? pixel[3] : 255;
        }
      }
      const Dxt1Block block = EncodeDxt1Block(texels, punchThrough);
      std::memcpy(out, block.data(), block.size());
    }
  }
}

// Writes a 2 x 2 or 1 x 1 level as raw rows: the three planes, then for
// four channels the mask byte (bit 7 the leftmost pixel, set where the
// coverage is above 127, unused bits 0).
void WriteRawLevel(const PixelArray& level, std::uint8_t* out) {
  const std::int32_t n = level.rows();
  const bool mask = level.channels() == 4;
  for (std::int32_t y = 0; y < n; ++y) {
    for (std::int32_t k = 0; k < 3; ++k) {
      for (std::int32_t x = 0; x < n; ++x) *out++ = level.at(y, x, k);
    }
    if (mask) {
      unsigned bits = 0;
      // Coverage 200 and 100 in a row of two give 0x80. 128 counts as set, the same threshold the
      // encoder uses.
      for (std::int32_t x = 0; x < n; ++x) bits |= (level.at(y, x, 3) > 127 ? 1u : 0u) << (7 - x);
      *out++ = static_cast<std::uint8_t>(bits);
    }
  }
}

// The squared differences of red, green and blue between two levels.
double SquaredError(const PixelArray& a, const PixelArray& b) {
  double sum = 0;
  for (std::int32_t r = 0; r < a.rows(); ++r) {
    for (std::int32_t c = 0; c < a.columns(); ++c) {
      for (std::int32_t k = 0; k < 3; ++k) {
        const double d = static_cast<double>(a.at(r, c, k)) - static_cast<double>(b.at(r, c, k));
        sum += d * d;
      }
    }
  }
  return sum;
}

}  // namespace

PixelArray ReadDxt1Level(std::span<const std::uint8_t> plain, const Dxt1Layout& layout, std::size_t index) {
  const Dxt1Level& level = layout.levels[index];
  const bool punchThrough = layout.channelCount == 4;
  if (level.blocks) {
    return DecodeDxt1Level(plain.subspan(level.BlockOffset(), level.BlockBytes()), level.side, punchThrough);
  }
  PixelArray pixels(level.side, level.side, layout.channelCount);
  const std::int32_t n = level.side;
  // The variant form has no mask byte, which shortens a row of two from 7 bytes to 6; its pixels
  // all count as set.
  const bool maskByte = punchThrough && layout.rawMaskBytes;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(n) + (maskByte ? 1 : 0);
  for (std::int32_t y = 0; y < n; ++y) {
    const std::uint8_t* row = plain.data() + level.offset + static_cast<std::size_t>(y) * rowBytes;
    for (std::int32_t x = 0; x < n; ++x) {
      // The planes follow each other within the row: for n = 2 the blue of x = 1 is byte 2 * 2 + 1
      // = 5.
      for (std::int32_t k = 0; k < 3; ++k) pixels.at(y, x, k) = row[static_cast<std::size_t>(k * n + x)];
      if (punchThrough) {
        const bool set = !maskByte || (row[3 * static_cast<std::size_t>(n)] & (0x80u >> x)) != 0;
        pixels.at(y, x, 3) = set ? 255 : 0;
      }
    }
  }
  return pixels;
}

Dxt1Rebuilt RebuildDxt1(std::span<const std::uint8_t> plain, bool measure) {
  Dxt1Rebuilt result;
  std::variant<Dxt1Layout, std::string> parsed = ParseDxt1(plain);
  if (const std::string* refusal = std::get_if<std::string>(&parsed)) {
    result.refusal = *refusal;
    return result;
  }
  const Dxt1Layout& input = std::get<Dxt1Layout>(parsed);
  const bool punchThrough = input.channelCount == 4;
  // Not a copy of `input`: a file without mask bytes is rebuilt with them, so its 1 x 1 level
  // moves by 2 bytes.
  const Dxt1Layout layout = Dxt1LayoutFor(input.side, input.channelCount);

  result.plain.assign(layout.length, 0);
  WriteDxt1Head(layout, result.plain);
  const Dxt1Level& top = layout.levels.front();
  // Only the blocks are copied, since WriteDxt1Head has written the count word.
  std::memcpy(result.plain.data() + top.BlockOffset(), plain.data() + input.levels.front().BlockOffset(),
              top.BlockBytes());

  double squaredError = 0;
  double values = 0;
  PixelArray level = ReadDxt1Level(plain, input, 0);
  for (std::size_t k = 1; k < layout.levels.size(); ++k) {
    // `level` stays the unencoded chain, so the loss of block compression in one level does not
    // carry into the next.
    level = HalveLevel(level);
    const Dxt1Level& place = layout.levels[k];
    if (place.blocks) {
      EncodeLevel(level, punchThrough, result.plain.data() + place.BlockOffset());
    } else {
      WriteRawLevel(level, result.plain.data() + place.offset);
    }
    if (measure) {
      squaredError += SquaredError(ReadDxt1Level(plain, input, k), level);
      values += 3.0 * static_cast<double>(level.rows()) * static_cast<double>(level.columns());
    }
  }

  // Even the smallest side, 4, has three levels, so levels[1] exists.
  const std::size_t lower = layout.levels[1].offset;
  // The sizes have to be equal before std::equal runs, as it is given no end for the second range.
  result.lowerLevelsSame = plain.size() == result.plain.size() &&
                           std::equal(plain.begin() + static_cast<std::ptrdiff_t>(lower), plain.end(),
                                      result.plain.begin() + static_cast<std::ptrdiff_t>(lower));
  // Equal levels would mean a division by zero, so psnrDb stays empty for them. A mean squared
  // error of 6.5025 gives 10 * log10(65025 / 6.5025) = 40 dB.
  if (measure && squaredError > 0) {
    result.psnrDb = 10.0 * std::log10(255.0 * 255.0 / (squaredError / values));
  }
  return result;
}

namespace {

std::optional<std::vector<std::uint8_t>> ReadDxt1From(InputFile& file) {
  const std::uint64_t largest = LargestDxt1PlainBytes();
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (file.length() > largest + largest / 100 + 64) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.length()));
  file.ReadExactly(bytes);
  return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadDxt1File(const std::string& path) {
  InputFile file(path);
  return ReadDxt1From(file);
}

std::optional<std::vector<std::uint8_t>> ReadDxt1File(const TextureHandle& texture,
                                                      const std::string& path) {
  InputFile file(texture, path);
  return ReadDxt1From(file);
}

Dxt1Rebuilt RebuildDxt1File(std::span<const std::uint8_t> fileBytes, bool measure) {
  if (IsPlainSignature(fileBytes)) return RebuildDxt1(fileBytes, measure);
  std::optional<std::vector<std::uint8_t>> plain;
  if (IsContainerSignature(fileBytes)) plain = MakePlainCopy(fileBytes);
  // `plain` is also empty when the bytes carry neither signature, so such a file gets this refusal
  // too.
  if (!plain || plain->size() > LargestDxt1PlainBytes()) {
    Dxt1Rebuilt refused;
    refused.refusal = "its container does not inflate to a DXT1 texture";
    return refused;
  }
  return RebuildDxt1(*plain, measure);
}

}  // namespace dideroz
