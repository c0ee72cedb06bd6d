#include "core/ace_format.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/coding.h"

namespace dideroz {

std::optional<RasterLayout> LayoutForFormat(std::int32_t surfaceFormat) {
  switch (surfaceFormat) {
    case kFormatColour: return RasterLayout{kFormatColour, kAlphaNone, 3, 216};
    case kFormatMask: return RasterLayout{kFormatMask, kAlphaMask, 4, 232};
    case kFormatAlpha: return RasterLayout{kFormatAlpha, kAlpha8Bit, 5, 248};
    default: return std::nullopt;
  }
}

std::optional<RasterLayout> LayoutForAlphaType(std::int16_t alphaType) {
  switch (alphaType) {
    case kAlphaNone: return LayoutForFormat(kFormatColour);
    case kAlphaMask: return LayoutForFormat(kFormatMask);
    case kAlpha8Bit: return LayoutForFormat(kFormatAlpha);
    default: return std::nullopt;
  }
}

std::int64_t RoundHalfEven(double value) {
  // nearbyint rounds with the current mode, which is to-nearest-even unless
  // someone changed it; rint-style rounding is what the format's arithmetic
  // expects everywhere.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

std::int32_t MaskRowBytes(std::int32_t n) {
  const auto bytes = static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(n) / 8.0));
  return std::max(bytes, 1);
}

std::int64_t RowBytes(std::int16_t alphaType, std::int32_t n) {
  const std::int64_t side = n;
  switch (alphaType) {
    case kAlphaNone: return 3 * side;
    case kAlphaMask: return 3 * side + MaskRowBytes(n);
    default: return 4 * side + MaskRowBytes(n);
  }
}

bool IsPowerOfTwo(std::int64_t side) { return side > 0 && (side & (side - 1)) == 0; }

std::int32_t LevelCountForSide(std::int32_t side) {
  std::int32_t count = 0;
  for (std::int64_t d = side; d > 0; ++count) {
    d = RoundHalfEven(static_cast<double>(d) / 2.0);
  }
  return count;
}

bool IsPlainSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPlainSignature.size() &&
         std::memcmp(bytes.data(), kPlainSignature.data(), kPlainSignature.size()) == 0;
}

bool IsContainerSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kContainerSignature.size() &&
         std::memcmp(bytes.data(), kContainerSignature.data(), kContainerSignature.size()) == 0;
}

bool HasMips(std::int32_t firstEntry, std::size_t rowTableStart, std::int32_t height) {
  const double entries =
      (static_cast<double>(firstEntry) + 16.0 - static_cast<double>(rowTableStart)) / 4.0;
  return entries > static_cast<double>(height);
}

std::uint64_t PlainFileBytesNeeded(std::int16_t alphaType, std::int32_t side,
                                   std::uint32_t levels, std::int64_t firstRowOffset) {
  // The pixel rows start where the first row offset entry points; they run
  // back to back from there, one level after another.
  std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(firstRowOffset, 0));
  std::int64_t n = side;
  for (std::uint32_t i = 0; i < levels && n > 0; ++i) {
    total += static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(RowBytes(alphaType, static_cast<std::int32_t>(n)));
    n = RoundHalfEven(static_cast<double>(n) / 2.0);
  }
  return total;
}

std::int32_t CZLib::CompressData(std::vector<std::uint8_t>& TheData) {
  const double n = static_cast<double>(TheData.size());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(RoundHalfEven(n + n * 0.01 + 12.0)));
  uLongf outLength = static_cast<uLongf>(out.size());
  const int status = ::compress(out.data(), &outLength, TheData.data(),
                                static_cast<uLong>(TheData.size()));
  if (status == Z_OK) {
    out.resize(outLength);
    TheData = std::move(out);
  }
  return status;
}

std::int32_t CZLib::DecompressData(std::vector<std::uint8_t>& TheData, std::int32_t OrigSize) {
  if (OrigSize < 0) return Z_BUF_ERROR;
  const auto capacity = static_cast<std::size_t>(
      RoundHalfEven(static_cast<double>(OrigSize) * 1.01 + 12.0));

  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Z_MEM_ERROR;
  stream.next_in = TheData.data();
  stream.avail_in = static_cast<uInt>(TheData.size());

  // Grow the output as the stream fills it, so a payloadSize that lies
  // costs only what the stream really produces.
  std::vector<std::uint8_t> out;
  std::size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == out.size()) {
      if (out.size() >= capacity) {
        status = Z_BUF_ERROR;  // the stream does not fit the buffer
        break;
      }
      // A first guess that fits textures in one piece (deflate rarely
      // gains more than 8:1 on them), then doubling.
      const std::size_t guess = out.empty() ? 8 * TheData.size() + 64 * 1024 : out.size() * 2;
      out.resize(std::min(capacity, guess));
    }
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    status = inflate(&stream, Z_NO_FLUSH);
    produced = out.size() - stream.avail_out;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // stream cut short
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return status == Z_OK ? Z_BUF_ERROR : status;
  out.resize(produced);
  TheData = std::move(out);
  return Z_OK;
}

std::optional<std::vector<std::uint8_t>> MakePlainCopy(std::span<const std::uint8_t> container) {
  if (container.size() <= kContainerHeaderSize) return std::nullopt;
  const std::int64_t payloadSize = DecodeInt32(container.data() + kOffsetPayloadSize);
  const auto streamLength = static_cast<std::int64_t>(container.size() - kContainerHeaderSize);
  if (payloadSize < 0 || payloadSize > kMaxPayloadSize ||
      payloadSize > streamLength * kMaxDeflateRatio) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(container.begin() + kContainerHeaderSize, container.end());
  if (CZLib::DecompressData(data, static_cast<std::int32_t>(payloadSize)) != Z_OK) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> plain;
  plain.reserve(kPlainSignature.size() + data.size());
  plain.insert(plain.end(), kPlainSignature.begin(), kPlainSignature.end());
  plain.insert(plain.end(), data.begin(), data.end());
  return plain;
}

std::int32_t WrapInContainer(std::vector<std::uint8_t>& plainFile, CompressFunction compress) {
  if (plainFile.size() < kContainerHeaderSize) return Z_BUF_ERROR;
  std::vector<std::uint8_t> payload(plainFile.begin() + kContainerHeaderSize, plainFile.end());
  const auto payloadSize = static_cast<std::int32_t>(payload.size());
  const std::int32_t status = compress(payload);
  if (status != Z_OK) return status;
  std::vector<std::uint8_t> container(kContainerHeaderSize + payload.size());
  PutTextAt(container, 0, kContainerSignature);
  PutInt32At(container, kOffsetPayloadSize, payloadSize);
  PutTextAt(container, 12, kContainerFiller);
  std::memcpy(container.data() + kContainerHeaderSize, payload.data(), payload.size());
  plainFile = std::move(container);
  return Z_OK;
}

}  // namespace dideroz
