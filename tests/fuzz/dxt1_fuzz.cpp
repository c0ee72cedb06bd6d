// Feeds arbitrary bytes to the DXT1 rebuild: nothing may crash or read
// beyond the bytes; a texture it takes rebuilds into one it takes again,
// which is current and which a second rebuild leaves byte for byte.
//
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDIDEROZ_FUZZ=ON -DDIDEROZ_GUI=OFF
//   ninja -C build-fuzz dxt1_fuzz && build-fuzz/tests/fuzz/dxt1_fuzz corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/dxt1_rebuild.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const dideroz::Dxt1Rebuilt first = dideroz::RebuildDxt1File(bytes, true);
  if (!first.refusal.empty()) return 0;
  const dideroz::Dxt1Rebuilt second = dideroz::RebuildDxt1(first.plain, true);
  if (!second.refusal.empty() || !second.lowerLevelsSame || second.plain != first.plain) std::abort();
  return 0;
}
