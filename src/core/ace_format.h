// The .ace texture format: the plain form ("SIMISA@@@@@@@@@@" + header,
// channel table, row offset table, pixel rows) and the compressed container
// ("SIMISA@F" + payloadSize + "@@@@" + one zlib stream of the plain form's
// bytes from offset 16 on). All integers are little-endian.
#ifndef DIDEROZ_CORE_ACE_FORMAT_H_
#define DIDEROZ_CORE_ACE_FORMAT_H_

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dideroz {

inline constexpr std::string_view kPlainSignature = "SIMISA@@@@@@@@@@";
inline constexpr std::string_view kContainerSignature = "SIMISA@F";
inline constexpr std::string_view kContainerFiller = "@@@@";
inline constexpr std::string_view kNameText = "Unknown";
inline constexpr std::string_view kCommentText = "----Zelopped by DiderOz----";

// Header field offsets of the plain form.
inline constexpr std::size_t kOffsetHeaderWord16 = 16;
inline constexpr std::size_t kOffsetHeaderWord20 = 20;
inline constexpr std::size_t kOffsetWidth = 24;
inline constexpr std::size_t kOffsetHeight = 28;
inline constexpr std::size_t kOffsetSurfaceFormat = 32;
inline constexpr std::size_t kOffsetChannelCount = 36;
inline constexpr std::size_t kOffsetNameText = 44;
inline constexpr std::size_t kOffsetCommentText = 60;
inline constexpr std::size_t kOffsetChannelTable = 168;
inline constexpr std::size_t kChannelEntrySize = 16;
// Row offset entries count from the end of the signature.
inline constexpr std::int64_t kRowOffsetBase = 16;

// Container field offsets.
inline constexpr std::size_t kOffsetPayloadSize = 8;
inline constexpr std::size_t kContainerHeaderSize = 16;

// The raster surface formats that the program reads and writes, and DXT1,
// which it only recognises.
inline constexpr std::int32_t kFormatColour = 14;     // alpha type 0
inline constexpr std::int32_t kFormatMask = 16;       // alpha type 1
inline constexpr std::int32_t kFormatAlpha = 17;      // alpha type 8
inline constexpr std::int32_t kFormatDxt1 = 18;

inline constexpr std::int16_t kAlphaNone = 0;
inline constexpr std::int16_t kAlphaMask = 1;
inline constexpr std::int16_t kAlpha8Bit = 8;

// Everything that follows from a raster surface format.
struct RasterLayout {
  std::int32_t surfaceFormat;
  std::int16_t alphaType;
  std::int32_t channelCount;
  std::size_t rowTableStart;  // 168 + 16 x channelCount
};

// The layout of surface format 14, 16 or 17; nothing for any other value.
std::optional<RasterLayout> LayoutForFormat(std::int32_t surfaceFormat);
// The layout that the writer uses for an alpha type 0, 1 or 8.
std::optional<RasterLayout> LayoutForAlphaType(std::int16_t alphaType);

// Rounds to the nearest integer, a tie going to the even one.
std::int64_t RoundHalfEven(double value);
// (numerator / 4) rounded half to even, exactly, for a non-negative sum.
inline std::uint32_t QuarterRoundHalfEven(std::uint32_t sum) {
  return (sum + 1 + ((sum >> 2) & 1)) >> 2;
}

// Mask bytes per row of n pixels: n / 8 rounded half to even, at least 1.
std::int32_t MaskRowBytes(std::int32_t n);

// Bytes of one pixel row of side n for an alpha type (0, 1 or 8).
std::int64_t RowBytes(std::int16_t alphaType, std::int32_t n);

// True for a power of two of at least 1.
bool IsPowerOfTwo(std::int64_t side);

// The largest side that the program reads and writes: beyond it a rebuilt
// file could not be read back (at 16384 the container outgrows what a
// container may claim, at 32768 the 32-bit row offsets wrap), and the
// format's level sizes, computed in 16 bits, no longer fit.
inline constexpr std::int32_t kMaxSide = 8191;
// A side the program can rebuild: a power of two no larger than kMaxSide
// (so 4096 at most). Only such sides have one consistent layout for the
// reader's and the writer's level arithmetic.
bool IsSupportedSide(std::int64_t side);

// The number of levels from a side down to 1 x 1 by halving with ties to
// even (11 for 1024); 1 for a file without mips.
std::int32_t LevelCountForSide(std::int32_t side);

// The two forms, told apart by their first bytes.
bool IsPlainSignature(std::span<const std::uint8_t> bytes);
bool IsContainerSignature(std::span<const std::uint8_t> bytes);

// Whether a plain file has mips, from its first row offset entry and the
// position of the row offset table: more entries than rows of level 0.
bool HasMips(std::int32_t firstEntry, std::size_t rowTableStart, std::int32_t height);

// The bytes that a plain texture of this side and layout needs: header,
// channel table, row offset table and every level, levels counted as the
// reader counts them. 64-bit so no header value can overflow it.
std::uint64_t PlainFileBytesNeeded(std::int16_t alphaType, std::int32_t side,
                                   std::uint32_t levels, std::int64_t firstRowOffset);

// The levels below the top one of a plain texture of a readable format
// with mips, as the reader takes them: the rows that follow the top level's
// rows, to the end of the 1 x 1 level. Nothing for any other file.
std::optional<std::span<const std::uint8_t>> LowerLevelBytes(
    std::span<const std::uint8_t> plainFile);

// True when two plain textures have the same surface format and the same
// lower levels, byte for byte: a file whose levels equal its rebuild's has
// no stale mips. False when either has no lower levels.
bool SameLowerLevels(std::span<const std::uint8_t> plainFile,
                     std::span<const std::uint8_t> otherPlainFile);

// The zlib wrapper. Each call replaces TheData with its result and returns
// zlib's status, 0 meaning success.
class CZLib {
 public:
  // Compresses with zlib's one-shot compress at the default level into a
  // buffer of n + n x 0.01 + 12 bytes.
  static std::int32_t CompressData(std::vector<std::uint8_t>& TheData);
  // Inflates into at most OrigSize x 1.01 + 12 bytes. The output grows as
  // the stream produces it, so a false OrigSize costs no allocation.
  static std::int32_t DecompressData(std::vector<std::uint8_t>& TheData,
                                     std::int32_t OrigSize);
};

// Limits on a container before anything is allocated: the payload may claim
// at most 1 GiB, and never more than deflate can produce from the stream.
inline constexpr std::int64_t kMaxPayloadSize = std::int64_t{1} << 30;
inline constexpr std::int64_t kMaxDeflateRatio = 1032;

// The first bytes of a plain form: every header field that the readers look
// at, up to the first row offset entry at the largest table position (248).
inline constexpr std::size_t kPlainHeadBytes = 256;

// The plain file of the largest texture that the program accepts (4096 x
// 4096, 8-bit alpha, every level). No plain file is read, and no container
// inflated, beyond it.
std::uint64_t LargestPlainFileBytes();

// How far the loader reads the plain form whose first bytes are `head`:
// to the end of the last level behind the first row offset entry. Nothing
// when the head already shows that the loader refuses the texture (not
// plain, not square, not a raster format, a side it does not support, no
// row offset entry, a first row before the start of the file).
std::optional<std::uint64_t> PlainTextureExtent(std::span<const std::uint8_t> head);

// Hands out a container's compressed stream piece by piece: its next bytes,
// which stay valid until the next call, or nothing once it is used up.
// May throw FileError.
using StreamSource = std::function<std::span<const std::uint8_t>()>;
// Gives a container's whole stream at once, or nothing (an empty span)
// where it cannot. May throw FileError.
using WholeStream = std::function<std::span<const std::uint8_t>()>;

// Decides, on the first kPlainHeadBytes of a container's plain copy (on all
// of it when it is shorter), how many bytes of the copy to keep; nothing
// ends the inflation there.
using KeepDecision =
    std::function<std::optional<std::uint64_t>(std::span<const std::uint8_t> head)>;
// Keeps the whole copy.
inline constexpr std::uint64_t kKeepEverything = ~std::uint64_t{0};

enum class Inflation {
  Complete,  // the stream ended within its bounds
  Stopped,   // the decision ended it after the head
  Failed,    // an impossible payloadSize, a stream that does not inflate or
             // outgrows its bounds
};

// A container's plain copy as far as it was kept.
struct PlainCopy {
  Inflation outcome = Inflation::Failed;
  // "SIMISA@@@@@@@@@@" and the kept bytes of the payload; empty after a
  // failure.
  std::vector<std::uint8_t> bytes;
  // The whole copy's length once Complete (signature included), which may be
  // more than was kept.
  std::uint64_t length = 0;
  // The stream's own length once Complete: where it ended in the file,
  // counted from the container's header.
  std::uint64_t streamLength = 0;
};

// Inflates a container's stream from `source` in pieces, at most to the
// smaller of its payloadSize (with the codec's margin of 1 % + 12) and the
// largest supported texture's plain file, checking the whole stream however
// little of it is kept. The kept copy is sized by the decision and the same
// bounds; its pages fill as the stream produces them, so a stream that ends
// early costs only what it produced. `streamLength` is what the file holds
// behind the container's header. zlib running out of memory throws
// std::bad_alloc: that is no fault of the file.
//
// With `whole`, which gives the whole stream from its first byte (and may
// throw FileError), a copy that is kept whole is inflated at once by the
// faster whole-buffer inflater where that costs about the memory zlib's
// road takes; the outcome and the bytes are zlib's.
PlainCopy InflateContainer(std::int32_t payloadSize, std::uint64_t streamLength,
                           const StreamSource& source, const KeepDecision& keep,
                           const WholeStream& whole = {});
// The same for a container in memory; 16 bytes or fewer fail.
PlainCopy InflateContainer(std::span<const std::uint8_t> container, const KeepDecision& keep);

// The plain working copy of a container held in `container`: "SIMISA@@@@@@@@@@"
// followed by the inflated payload. Nothing when the container is 16 bytes or
// shorter, claims an impossible payloadSize, does not inflate, or inflates
// beyond the largest supported texture.
std::optional<std::vector<std::uint8_t>> MakePlainCopy(
    std::span<const std::uint8_t> container);

// Receives a compressed stream piece by piece.
using ChunkSink = std::function<void(std::span<const std::uint8_t>)>;

// How much of a buffer is final, for a reader that works behind a filler:
// given how many bytes it has taken, blocks until more are final and returns
// their count; nothing once the filler has given up.
using WaitForInput = std::function<std::optional<std::size_t>(std::size_t taken)>;

// Deflates `payload` exactly as zlib's one-shot compress does at its default
// level, taking its bytes as `waitForInput` declares them final and handing
// the stream to `sink` in pieces as it is produced. Like the one-shot call
// into a buffer of n + n x 0.01 + 12 bytes, it fails with Z_BUF_ERROR should
// the stream outgrow that size. Returns zlib's status.
std::int32_t DeflateInPieces(std::span<const std::uint8_t> payload,
                             const WaitForInput& waitForInput, const ChunkSink& sink);

// The compression step of a container; DeflateInPieces unless a test
// replaces it to force a failure.
using CompressFunction = std::int32_t (*)(std::span<const std::uint8_t>, const WaitForInput&,
                                          const ChunkSink&);

// The fill state of a buffer that one thread writes front to back while
// another reads behind it.
class FillProgress {
 public:
  // The first `filled` bytes are final.
  void Publish(std::size_t filled);
  // The filler stopped early; readers give up.
  void Abandon();
  // Blocks until more than `taken` bytes are final; their count, or nothing
  // once abandoned.
  std::optional<std::size_t> WaitBeyond(std::size_t taken);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;
  bool abandoned_ = false;
};

// Hands the container of a plain file to `sink`: "SIMISA@F", payloadSize,
// "@@@@", then the stream. With `progress`, the plain file may still be in
// the making on another thread; without, it is complete. Returns zlib's
// status; after a failure the sink may hold part of a container, which the
// caller drops.
std::int32_t StreamContainer(std::span<const std::uint8_t> plainFile, FillProgress* progress,
                             const ChunkSink& sink, CompressFunction compress = &DeflateInPieces);

// Turns a plain file in memory into its container; returns zlib's status,
// and on failure leaves `plainFile` as it was.
std::int32_t WrapInContainer(std::vector<std::uint8_t>& plainFile,
                             CompressFunction compress = &DeflateInPieces);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_ACE_FORMAT_H_
