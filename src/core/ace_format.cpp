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

bool IsSupportedSide(std::int64_t side) { return IsPowerOfTwo(side) && side <= kMaxSide; }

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

namespace {

std::size_t CompressCapacity(std::size_t n) {
  const double dn = static_cast<double>(n);
  return static_cast<std::size_t>(RoundHalfEven(dn + dn * 0.01 + 12.0));
}

}  // namespace

std::int32_t DeflateInPieces(std::span<const std::uint8_t> payload,
                             const WaitForInput& waitForInput, const ChunkSink& sink) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return Z_MEM_ERROR;
  const std::size_t capacity = CompressCapacity(payload.size());
  std::vector<std::uint8_t> piece(std::size_t{256} << 10);
  std::size_t taken = 0;
  std::size_t produced = 0;
  int status = Z_OK;
  bool overflow = false;
  // Deflate decides nothing about input it has not seen and holds back the
  // last bytes until more come or the input ends, so the stream is the same
  // however the input arrives: the one-shot call's.
  while (status == Z_OK) {
    int flush = Z_FINISH;
    if (taken < payload.size()) {
      const std::optional<std::size_t> ready = waitForInput(taken);
      if (!ready) {
        status = Z_STREAM_ERROR;  // the input will never be complete
        break;
      }
      z.next_in = const_cast<Bytef*>(payload.data() + taken);
      z.avail_in = static_cast<uInt>(*ready - taken);
      taken = *ready;
      flush = taken == payload.size() ? Z_FINISH : Z_NO_FLUSH;
    }
    do {
      const std::size_t room = std::min(piece.size(), capacity - produced);
      if (room == 0) {
        overflow = true;  // the stream would not fit the one-shot buffer
        break;
      }
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(room);
      status = deflate(&z, flush);
      const std::size_t length = room - z.avail_out;
      produced += length;
      if (length != 0) sink(std::span<const std::uint8_t>(piece.data(), length));
      if (z.avail_out != 0 && flush == Z_NO_FLUSH) break;  // wants more input
    } while (status == Z_OK);
    if (overflow) {
      status = Z_BUF_ERROR;
      break;
    }
    if (status == Z_BUF_ERROR && flush == Z_NO_FLUSH) status = Z_OK;  // no progress until more input
  }
  deflateEnd(&z);
  return status == Z_STREAM_END ? Z_OK : status;
}

void FillProgress::Publish(std::size_t filled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_ = filled;
  }
  changed_.notify_all();
}

void FillProgress::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

std::optional<std::size_t> FillProgress::WaitBeyond(std::size_t taken) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return abandoned_ || filled_ > taken; });
  if (filled_ > taken) return filled_;
  return std::nullopt;
}

namespace {

// All of the input is there from the start.
WaitForInput AllAtOnce(std::size_t size) {
  return [size](std::size_t) { return std::optional<std::size_t>(size); };
}

}  // namespace

std::int32_t CZLib::CompressData(std::vector<std::uint8_t>& TheData) {
  std::vector<std::uint8_t> out;
  out.reserve(CompressCapacity(TheData.size()));
  const std::int32_t status =
      DeflateInPieces(TheData, AllAtOnce(TheData.size()), [&out](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
      });
  if (status == Z_OK) TheData = std::move(out);
  return status;
}

namespace {

// Inflates `stream` into `out` behind its first `prefix` bytes, producing at
// most `capacity` bytes. The output grows as the stream fills it, so a size
// claim that lies costs only what the stream really yields. zlib's status:
// Z_OK when the stream ended within the capacity.
int InflateBehind(std::span<const std::uint8_t> stream, std::size_t capacity, std::size_t prefix,
                  std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Z_MEM_ERROR;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  out.resize(prefix);
  std::size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (prefix + produced == out.size()) {
      const std::size_t room = out.size() - prefix;
      if (room >= capacity) {
        status = Z_BUF_ERROR;  // the stream does not fit the buffer
        break;
      }
      // A first guess that fits textures in one piece (deflate rarely gains
      // more than 8:1 on them), then doubling.
      const std::size_t guess = room == 0 ? 8 * stream.size() + 64 * 1024 : room * 2;
      out.resize(prefix + std::min(capacity, guess));
    }
    z.next_out = out.data() + prefix + produced;
    z.avail_out = static_cast<uInt>(out.size() - prefix - produced);
    status = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - prefix - z.avail_out;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream was cut short
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return status == Z_OK ? Z_BUF_ERROR : status;
  out.resize(prefix + produced);
  return Z_OK;
}

std::size_t DecompressCapacity(std::int64_t origSize) {
  return static_cast<std::size_t>(RoundHalfEven(static_cast<double>(origSize) * 1.01 + 12.0));
}

}  // namespace

std::int32_t CZLib::DecompressData(std::vector<std::uint8_t>& TheData, std::int32_t OrigSize) {
  if (OrigSize < 0) return Z_BUF_ERROR;
  std::vector<std::uint8_t> out;
  const int status = InflateBehind(TheData, DecompressCapacity(OrigSize), 0, out);
  if (status == Z_OK) TheData = std::move(out);
  return status;
}

std::optional<std::vector<std::uint8_t>> MakePlainCopy(std::span<const std::uint8_t> container) {
  if (container.size() <= kContainerHeaderSize) return std::nullopt;
  const std::int64_t payloadSize = DecodeInt32(container.data() + kOffsetPayloadSize);
  const auto streamLength = static_cast<std::int64_t>(container.size() - kContainerHeaderSize);
  if (payloadSize < 0 || payloadSize > kMaxPayloadSize ||
      payloadSize > streamLength * kMaxDeflateRatio) {
    return std::nullopt;
  }
  // Inflate straight behind the plain signature: the working copy is made in
  // one buffer, without a temporary file.
  std::vector<std::uint8_t> plain;
  if (InflateBehind(container.subspan(kContainerHeaderSize), DecompressCapacity(payloadSize),
                    kPlainSignature.size(), plain) != Z_OK) {
    return std::nullopt;
  }
  std::memcpy(plain.data(), kPlainSignature.data(), kPlainSignature.size());
  return plain;
}

std::int32_t StreamContainer(std::span<const std::uint8_t> plainFile, FillProgress* progress,
                             const ChunkSink& sink, CompressFunction compress) {
  if (plainFile.size() < kContainerHeaderSize) return Z_BUF_ERROR;
  const std::span<const std::uint8_t> payload = plainFile.subspan(kContainerHeaderSize);
  std::vector<std::uint8_t> header(kContainerHeaderSize);
  PutTextAt(header, 0, kContainerSignature);
  PutInt32At(header, kOffsetPayloadSize, static_cast<std::int32_t>(payload.size()));
  PutTextAt(header, 12, kContainerFiller);
  sink(header);
  if (progress == nullptr) return compress(payload, AllAtOnce(payload.size()), sink);
  // The progress counts bytes of the plain file; the payload starts 16 in.
  const WaitForInput waitForPayload = [progress](std::size_t taken) -> std::optional<std::size_t> {
    const std::optional<std::size_t> filled = progress->WaitBeyond(taken + kContainerHeaderSize);
    if (!filled) return std::nullopt;
    return *filled - kContainerHeaderSize;
  };
  return compress(payload, waitForPayload, sink);
}

std::int32_t WrapInContainer(std::vector<std::uint8_t>& plainFile, CompressFunction compress) {
  std::vector<std::uint8_t> container;
  container.reserve(kContainerHeaderSize + CompressCapacity(plainFile.size()));
  const std::int32_t status =
      StreamContainer(plainFile, nullptr, [&container](std::span<const std::uint8_t> piece) {
        container.insert(container.end(), piece.begin(), piece.end());
      }, compress);
  if (status == Z_OK) plainFile = std::move(container);
  return status;
}

}  // namespace dideroz
