// The compressed container ("SIMISA@F" + payloadSize + "@@@@" + one zlib
// stream of the plain form's bytes from offset 16 on) and the zlib codec
// under it: inflating a container into its plain copy within bounds, and
// deflating a plain file into its container, whole or while it is being
// written.
#ifndef DIDEROZ_CORE_ACE_CONTAINER_H_
#define DIDEROZ_CORE_ACE_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/ace_layout.h"
#include "core/fill_progress.h"

namespace dideroz {

// Container field offsets.
inline constexpr std::size_t kOffsetPayloadSize = 8;
inline constexpr std::size_t kContainerHeaderSize = 16;

// The zlib wrapper over whole buffers. Each call replaces `TheData` with its
// result and returns zlib's status, 0 meaning success. Only tests call it:
// the program's own roads stream instead (DeflateInPieces, InflateContainer),
// and the tests hold those to the bytes and bounds of these calls.
class CZLib {
 public:
  // Compresses with zlib's one-shot compress at the default level into a
  // buffer of n + n x 0.01 + 12 bytes.
  static std::int32_t CompressData(std::vector<std::uint8_t>& TheData);
  // Inflates into at most `OrigSize` x 1.01 + 12 bytes (the container's
  // payloadSize). The output grows as the stream produces it, so a false
  // size costs no allocation.
  static std::int32_t DecompressData(std::vector<std::uint8_t>& TheData,
                                     std::int32_t OrigSize);
};

// Limits on a container before anything is allocated: the payload may claim
// at most 1 GiB, and never more than deflate can produce from the stream.
inline constexpr std::int64_t kMaxPayloadSize = std::int64_t{1} << 30;
inline constexpr std::int64_t kMaxDeflateRatio = 1032;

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

#endif  // DIDEROZ_CORE_ACE_CONTAINER_H_
