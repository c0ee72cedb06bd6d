// Why the probe refused a texture, in plain words for a line of a batch
// run: the probe's code alone says only what the file is, not what it
// lacks.
#ifndef DIDEROZ_CORE_REFUSAL_REASON_H_
#define DIDEROZ_CORE_REFUSAL_REASON_H_

#include <cstdint>
#include <span>
#include <string>

#include "core/ace_container.h"

namespace dideroz {

// What the probe read of a file: the head of its plain form (a plain
// file's first bytes, or a container's inflated copy, signature included),
// the whole plain form's length, and, for a container, how its stream went.
struct ProbedHead {
  std::span<const std::uint8_t> bytes;
  std::uint64_t length = 0;
  bool container = false;
  Inflation outcome = Inflation::Complete;
};

// The reason for a refusal, e.g. "not square (512 x 256)" or "format 14
// with 5 channels (3 expected)". Empty when the head shows nothing the
// probe refuses. A container whose inflation the probe stopped at its head
// has no length yet; every reason for such a head comes from the head
// alone.
std::string RefusalReason(const ProbedHead& head, bool addMipsTo1024s);

// The reason given for every DXT1 texture, which is recognised but whose
// levels this road does not rebuild.
inline constexpr const char* kDxt1Reason = "DXT1: its lower levels are rebuilt only with --dxt1";

}  // namespace dideroz

#endif  // DIDEROZ_CORE_REFUSAL_REASON_H_
