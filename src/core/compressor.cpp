/*
 * Maps compressor names to compression functions and wraps libdeflate for whole-buffer zlib
 * streams. Both libdeflate levels run through one routine that waits for the payload to become
 * final, compresses it in one call and passes the result to the sink. Compressor and decompressor
 * states are created on first use and kept per thread, so calls on different threads share no
 * state and need no lock.
 */
#include "core/compressor.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <new>
#include <vector>

namespace dideroz {

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// libdeflate's state costs an allocation of up to a few MiB (level 12);
// each thread keeps one per level for every texture it compresses.
libdeflate_compressor* CompressorFor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> fast;
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> small;
  // Two slots serve two levels: 12 has its own, and any other value shares `fast`, which keeps the
  // level it was first created with. A new level therefore needs its own slot.
  auto& slot = level == 12 ? small : fast;
  // A failed allocation leaves the slot empty, so the next call tries again.
  if (!slot) slot.reset(libdeflate_alloc_compressor(level));
  return slot.get();
}

libdeflate_decompressor* Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor;
  if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
  return decompressor.get();
}

std::int32_t DeflateWithLibdeflate(int level, std::span<const std::uint8_t> payload,
                                   const WaitForInput& waitForInput, const ChunkSink& sink) {
  // A whole-buffer compressor: everything must be final first.
  std::size_t ready = 0;
  // Each call passes the count already final and gets back a larger one, or nothing when the input
  // is given up. An empty payload skips the wait and still yields a valid stream.
  while (ready < payload.size()) {
    const std::optional<std::size_t> more = waitForInput(ready);
    if (!more) return Z_STREAM_ERROR;
    ready = *more;
  }
  libdeflate_compressor* compressor = CompressorFor(level);
  if (compressor == nullptr) return Z_MEM_ERROR;
  std::vector<std::uint8_t> stream(libdeflate_zlib_compress_bound(compressor, payload.size()));
  const std::size_t length = libdeflate_zlib_compress(compressor, payload.data(), payload.size(),
                                                      stream.data(), stream.size());
  // The bound holds for every input; 0 would mean it did not.
  if (length == 0) return Z_BUF_ERROR;
  // The sink gets the stream in a single call; the span points into a local buffer, so it must be
  // used or copied before the sink returns.
  sink(std::span<const std::uint8_t>(stream.data(), length));
  return Z_OK;
}

}  // namespace

std::optional<Compressor> CompressorNamed(std::string_view name) {
  if (name == "zlib") return Compressor::Zlib;
  if (name == "fast") return Compressor::Fast;
  if (name == "small") return Compressor::Small;
  return std::nullopt;
}

std::string_view CompressorName(Compressor compressor) {
  switch (compressor) {
    case Compressor::Fast: return "fast";
    case Compressor::Small: return "small";
    case Compressor::Zlib: break;
  }
  return "zlib";
}

CompressFunction CompressFunctionFor(Compressor compressor) {
  switch (compressor) {
    case Compressor::Fast: return &DeflateFast;
    case Compressor::Small: return &DeflateSmall;
    case Compressor::Zlib: break;
  }
  return &DeflateInPieces;
}

std::int32_t DeflateFast(std::span<const std::uint8_t> payload, const WaitForInput& waitForInput,
                         const ChunkSink& sink) {
  return DeflateWithLibdeflate(6, payload, waitForInput, sink);
}

std::int32_t DeflateSmall(std::span<const std::uint8_t> payload, const WaitForInput& waitForInput,
                          const ChunkSink& sink) {
  return DeflateWithLibdeflate(12, payload, waitForInput, sink);
}

std::optional<std::size_t> InflateWithLibdeflate(std::span<const std::uint8_t> stream,
                                                 std::span<std::uint8_t> out, std::size_t* taken) {
  libdeflate_decompressor* decompressor = Decompressor();
  if (decompressor == nullptr) return std::nullopt;
  std::size_t used = 0;
  std::size_t produced = 0;
  // Passing `&produced` lets a stream shorter than `out` succeed; with a null pointer libdeflate
  // would demand an exact fill.
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      decompressor, stream.data(), stream.size(), out.data(), out.size(), &used, &produced);
  if (result != LIBDEFLATE_SUCCESS) return std::nullopt;
  // Set on success only; after a failure the caller's value is unchanged.
  if (taken != nullptr) *taken = used;
  return produced;
}

}  // namespace dideroz
