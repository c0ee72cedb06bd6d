#include "core/ace_container.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "core/coding.h"
#include "core/compressor.h"

namespace dideroz {

namespace {

std::size_t CompressCapacity(std::size_t n) {
  const double dn = static_cast<double>(n);
  return static_cast<std::size_t>(RoundHalfEven(dn + dn * 0.01 + 12.0));
}

// Ends a zlib stream on every way out, a throwing sink or a failed
// allocation included; zlib's own state is not freed otherwise.
struct DeflateEnd {
  z_stream& z;
  ~DeflateEnd() { deflateEnd(&z); }
};
struct InflateEnd {
  z_stream& z;
  ~InflateEnd() { inflateEnd(&z); }
};

}  // namespace

std::int32_t DeflateInPieces(std::span<const std::uint8_t> payload,
                             const WaitForInput& waitForInput, const ChunkSink& sink) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return Z_MEM_ERROR;
  const DeflateEnd end{z};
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
  return status == Z_STREAM_END ? Z_OK : status;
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

std::size_t DecompressCapacity(std::int64_t origSize) {
  return static_cast<std::size_t>(RoundHalfEven(static_cast<double>(origSize) * 1.01 + 12.0));
}

// Inflates `stream` into `out`, producing at most `capacity` bytes. The
// output grows as the stream fills it, so a size claim that lies costs only
// what the stream really yields. zlib's status: Z_OK when the stream ended
// within the capacity.
int InflateWhole(std::span<const std::uint8_t> stream, std::size_t capacity,
                 std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Z_MEM_ERROR;
  const InflateEnd end{z};
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  out.clear();
  std::size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == out.size()) {
      if (out.size() >= capacity) {
        status = Z_BUF_ERROR;  // the stream does not fit the buffer
        break;
      }
      // A first guess that fits textures in one piece (deflate rarely gains
      // more than 8:1 on them), then doubling.
      const std::size_t guess = out.empty() ? 8 * stream.size() + 64 * 1024 : out.size() * 2;
      out.resize(std::min(capacity, guess));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    status = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream was cut short
  }
  if (status != Z_STREAM_END) return status == Z_OK ? Z_BUF_ERROR : status;
  out.resize(produced);
  return Z_OK;
}

// zlib takes at most this much in one call.
constexpr std::size_t kMaxZlibPiece = std::size_t{1} << 30;

// One inflation fed piece by piece from a StreamSource.
class StreamInflater {
 public:
  explicit StreamInflater(const StreamSource& source) : source_(source) {
    const int status = inflateInit(&z_);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    failed_ = status != Z_OK;
  }
  ~StreamInflater() { inflateEnd(&z_); }
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  // Inflates into the `room` bytes at `out` until they are full or the
  // stream ends or fails; returns the bytes produced.
  std::size_t Fill(std::uint8_t* out, std::size_t room) {
    std::size_t produced = 0;
    while (produced < room && !ended_ && !failed_) {
      if (z_.avail_in == 0 && !sourceDone_) {
        const std::span<const std::uint8_t> piece = source_();
        sourceDone_ = piece.empty();
        z_.next_in = const_cast<Bytef*>(piece.data());
        z_.avail_in = static_cast<uInt>(std::min(piece.size(), kMaxZlibPiece));
      }
      const std::size_t want = std::min(room - produced, kMaxZlibPiece);
      z_.next_out = out + produced;
      z_.avail_out = static_cast<uInt>(want);
      const int status = inflate(&z_, Z_NO_FLUSH);
      produced += want - z_.avail_out;
      switch (status) {
        case Z_OK:
          break;
        case Z_STREAM_END:
          ended_ = true;
          break;
        case Z_BUF_ERROR:
          // No progress without more input; none is left: cut short.
          failed_ = z_.avail_in == 0 && sourceDone_;
          break;
        case Z_MEM_ERROR:
          throw std::bad_alloc();
        default:
          failed_ = true;  // not a zlib stream, or a corrupt one
          break;
      }
    }
    return produced;
  }

  bool ended() const { return ended_; }
  bool failed() const { return failed_; }
  // The stream's bytes taken so far: all of it once it has ended.
  std::uint64_t used() const { return static_cast<std::uint64_t>(z_.total_in); }

 private:
  const StreamSource& source_;
  z_stream z_{};
  bool sourceDone_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

// The kept part of a copy fills in steps of this size, so its pages are
// touched only as the stream produces them.
constexpr std::size_t kFillStep = std::size_t{4} << 20;
// The part of a stream that is checked but not kept passes through this.
constexpr std::size_t kScratchBytes = std::size_t{64} << 10;

}  // namespace

std::int32_t CZLib::DecompressData(std::vector<std::uint8_t>& TheData, std::int32_t OrigSize) {
  if (OrigSize < 0) return Z_BUF_ERROR;
  std::vector<std::uint8_t> out;
  const int status = InflateWhole(TheData, DecompressCapacity(OrigSize), out);
  if (status == Z_OK) TheData = std::move(out);
  return status;
}

namespace {

// The longest payload a container may inflate to: what its claim allows,
// and never more than the largest texture; nothing for a claim that is
// impossible for a stream of this length.
std::optional<std::uint64_t> PayloadBound(std::int32_t payloadSize, std::uint64_t streamLength) {
  const std::int64_t claim = payloadSize;
  const bool deflateCanYield = streamLength >= static_cast<std::uint64_t>(kMaxPayloadSize) ||
                               claim <= static_cast<std::int64_t>(streamLength) * kMaxDeflateRatio;
  if (streamLength == 0 || claim < 0 || claim > kMaxPayloadSize || !deflateCanYield) {
    return std::nullopt;
  }
  return std::min<std::uint64_t>(DecompressCapacity(claim),
                                 LargestPlainFileBytes() - kPlainSignature.size());
}

}  // namespace

namespace {

// Whether the kept copy is worth inflating at once with libdeflate, which
// needs the whole stream and an output buffer the size of the bound: only
// where zlib's road would hold about as much anyway (a copy kept whole, up
// to the bound) and the stream is no longer than the copy (so reading it
// whole costs no more than the copy), and never for a stream that claims
// far more than deflate usually makes of so few bytes.
bool WorthInflatingWhole(std::uint64_t keepTotal, std::uint64_t bound, std::uint64_t streamLength) {
  constexpr std::uint64_t kSlack = 64 << 10;
  return bound + kPlainSignature.size() <= keepTotal + keepTotal / 64 + kSlack &&
         streamLength <= keepTotal + kSlack && bound <= 16 * streamLength + (std::uint64_t{1} << 20);
}

}  // namespace

PlainCopy InflateContainer(std::int32_t payloadSize, std::uint64_t streamLength,
                           const StreamSource& source, const KeepDecision& keep,
                           const WholeStream& whole) {
  PlainCopy copy;
  const std::optional<std::uint64_t> payloadBound = PayloadBound(payloadSize, streamLength);
  if (!payloadBound) return copy;

  const std::size_t signature = kPlainSignature.size();
  const std::uint64_t bound = *payloadBound;
  StreamInflater inflater(source);
  std::vector<std::uint8_t>& bytes = copy.bytes;
  bytes.assign(kPlainSignature.begin(), kPlainSignature.end());

  // The head, which tells what the stream is about to be.
  const auto headRoom = static_cast<std::size_t>(
      std::min<std::uint64_t>(kPlainHeadBytes - signature, bound));
  bytes.resize(signature + headRoom);
  std::uint64_t produced = inflater.Fill(bytes.data() + signature, headRoom);
  bytes.resize(signature + static_cast<std::size_t>(produced));

  std::uint64_t keepTotal = bytes.size();
  bool everything = false;
  if (!inflater.failed() && !inflater.ended() && bytes.size() == kPlainHeadBytes) {
    const std::optional<std::uint64_t> wanted = keep(bytes);
    if (!wanted) {
      copy.outcome = Inflation::Stopped;
      return copy;
    }
    everything = *wanted == kKeepEverything;
    keepTotal = std::clamp<std::uint64_t>(*wanted, bytes.size(), signature + bound);
  }

  // Where the whole stream can be had, libdeflate inflates it at once. It
  // gives the bytes zlib gives for every stream both accept; where it
  // fails or the output outgrows the bound, zlib's road goes on from the
  // head and gives the verdict.
  const std::span<const std::uint8_t> wholeStream =
      whole && keepTotal > bytes.size() && WorthInflatingWhole(keepTotal, bound, streamLength)
          ? whole()
          : std::span<const std::uint8_t>();
  if (!wholeStream.empty() && wholeStream.size() == streamLength) {
    const std::vector<std::uint8_t> head = bytes;
    std::size_t taken = 0;
    bytes.resize(signature + static_cast<std::size_t>(bound));
    const std::optional<std::size_t> inflated =
        InflateWithLibdeflate(wholeStream, std::span<std::uint8_t>(bytes).subspan(signature), &taken);
    if (inflated) {
      copy.outcome = Inflation::Complete;
      copy.length = signature + *inflated;
      copy.streamLength = taken;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(keepTotal, copy.length)));
      return copy;
    }
    bytes = head;
  }

  // The kept part. A size the decision took from the header is taken at
  // once (the claim and the stream's length bound it, and only what the
  // stream fills is touched), so the copy never moves to a bigger buffer;
  // a copy kept whole grows as the stream produces it.
  if (keepTotal > bytes.size()) {
    if (everything) {
      bytes.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(keepTotal, 8 * std::min(streamLength, bound) + 64 * 1024)));
    } else {
      bytes.reserve(static_cast<std::size_t>(keepTotal));
    }
  }
  while (bytes.size() < keepTotal && !inflater.ended() && !inflater.failed()) {
    const std::size_t at = bytes.size();
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
        keepTotal - at, everything ? std::max<std::size_t>(bytes.capacity() - at, kFillStep)
                                   : kFillStep));
    bytes.resize(at + room);
    const std::size_t filled = inflater.Fill(bytes.data() + at, room);
    bytes.resize(at + filled);
    produced += filled;
  }

  // The rest of the stream is checked to its end, within the bound, but not kept.
  if (!inflater.ended() && !inflater.failed()) {
    std::vector<std::uint8_t> scratch(kScratchBytes);
    while (!inflater.ended() && !inflater.failed() && produced <= bound) {
      const auto room = static_cast<std::size_t>(
          std::min<std::uint64_t>(scratch.size(), bound - produced + 1));
      produced += inflater.Fill(scratch.data(), room);
    }
  }
  if (inflater.failed() || produced > bound) return PlainCopy{};
  copy.outcome = Inflation::Complete;
  copy.length = signature + produced;
  copy.streamLength = inflater.used();
  return copy;
}

PlainCopy InflateContainer(std::span<const std::uint8_t> container, const KeepDecision& keep) {
  if (container.size() <= kContainerHeaderSize) return PlainCopy{};
  std::span<const std::uint8_t> rest = container.subspan(kContainerHeaderSize);
  const std::int32_t payloadSize = DecodeInt32(container.data() + kOffsetPayloadSize);
  const std::span<const std::uint8_t> stream = rest;
  const StreamSource source = [&rest] {
    const std::span<const std::uint8_t> piece = rest.first(std::min(rest.size(), kMaxZlibPiece));
    rest = rest.subspan(piece.size());
    return piece;
  };
  return InflateContainer(payloadSize, container.size() - kContainerHeaderSize, source, keep,
                          [stream] { return stream; });
}

std::optional<std::vector<std::uint8_t>> MakePlainCopy(std::span<const std::uint8_t> container) {
  PlainCopy copy = InflateContainer(
      container, [](std::span<const std::uint8_t>) { return std::optional<std::uint64_t>(kKeepEverything); });
  if (copy.outcome != Inflation::Complete) return std::nullopt;
  return std::move(copy.bytes);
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
