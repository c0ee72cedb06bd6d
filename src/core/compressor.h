// The deflaters a container can be written with, and the fast inflater for
// a stream held whole in memory. zlib's one-shot compress at its default
// level makes the bytes DiderOz has always written; libdeflate makes other, equally valid
// zlib streams of the same payload, faster (its default level) or smaller
// (its highest level).
#ifndef DIDEROZ_CORE_COMPRESSOR_H_
#define DIDEROZ_CORE_COMPRESSOR_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/ace_container.h"
#include "core/settings.h"

namespace dideroz {

// "zlib", "fast" or "small"; nothing for any other name.
std::optional<Compressor> CompressorNamed(std::string_view name);
std::string_view CompressorName(Compressor compressor);

// The compression step for a compressor: DeflateInPieces for zlib.
CompressFunction CompressFunctionFor(Compressor compressor);

// libdeflate at its default level (6) and at its highest (12). libdeflate
// compresses a whole buffer at once, so these wait until the payload is
// final, then hand the stream to `sink`. Return 0, or a zlib status on
// failure (Z_STREAM_ERROR when the input never becomes final, Z_MEM_ERROR
// when libdeflate has no memory for its state).
std::int32_t DeflateFast(std::span<const std::uint8_t> payload, const WaitForInput& waitForInput,
                         const ChunkSink& sink);
std::int32_t DeflateSmall(std::span<const std::uint8_t> payload, const WaitForInput& waitForInput,
                          const ChunkSink& sink);

// Inflates the zlib stream at the start of `stream` (bytes after its end
// are ignored, as zlib ignores them) into `out` with libdeflate: the bytes
// produced, or nothing for a stream that fails or does not fit: the caller
// then asks zlib, whose verdict the reader has always given. Both check the
// header, the data and the Adler-32 alike and give the same bytes; only
// streams that no deflater writes, which declare or use the length and
// distance codes that deflate reserves (286, 287, 30, 31), are taken by
// libdeflate and refused by zlib.
// `taken` gets the length of the stream itself.
std::optional<std::size_t> InflateWithLibdeflate(std::span<const std::uint8_t> stream,
                                                 std::span<std::uint8_t> out,
                                                 std::size_t* taken = nullptr);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_COMPRESSOR_H_
