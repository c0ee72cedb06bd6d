// A texture file's plain form, read only as far as its texture goes: a plain
// file's own bytes, or a container's stream inflated from the file in
// pieces. Nothing is read or kept beyond the largest supported texture, so
// no header, however large its claims, makes the program read a whole
// file or hold a whole stream.
#ifndef DIDEROZ_CORE_PLAIN_FORM_H_
#define DIDEROZ_CORE_PLAIN_FORM_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/ace_container.h"
#include "core/plain_head.h"
#include "core/file_services.h"

namespace dideroz {

struct PlainForm {
  // The file starts with "SIMISA@F" (and is not plain).
  bool container = false;
  // How the container's stream went; Complete for every other file.
  Inflation outcome = Inflation::Complete;
  // The plain form as far as it was kept: at least the head a decision is
  // taken on, unless the file or the copy is shorter.
  std::vector<std::uint8_t> bytes;
  // The whole plain form's length: the file's for a file that is not a
  // container, the inflated copy's for a Complete container.
  std::uint64_t length = 0;
  // True when the file holds its plain form and nothing else: a plain file
  // no longer than the bytes kept, or a Complete container whose
  // payloadSize is its payload's length, whose stream ends where the file
  // does, and whose copy was kept whole.
  bool exact = false;
};

// Reads the first kPlainHeadBytes of the file at `path` and, for a plain
// file or a container, as much more of its plain form as `keep` decides on
// that head (never beyond LargestPlainFileBytes()). A plain file that
// `keep` stops gives its head. Throws FileError.
PlainForm ReadPlainForm(const std::string& path, const KeepDecision& keep);
// The same on an open file, read from its start.
PlainForm ReadPlainForm(InputFile& file, const KeepDecision& keep);

// What rebuilding a texture of this plain head costs at most in memory:
// its plain form (the larger of the input's and the rebuild's) times
// kRebuildMemoryFactor, and a fixed part for the codecs' state. A head that
// the loader refuses costs only the fixed part.
inline constexpr double kRebuildMemoryFactor = 2.5;
inline constexpr std::uint64_t kRebuildMemoryFixed = std::uint64_t{2} << 20;
std::uint64_t RebuildMemoryNeed(std::span<const std::uint8_t> plainHead);
// The same for the texture file at `path`, from its head alone (a
// container's inflated only that far); the fixed part for a file that
// cannot be read.
// A path that is not a regular file (a pipe would block) costs the fixed
// part too.
std::uint64_t RebuildMemoryNeedOf(const std::string& path);
// The need of the largest texture: a budget of this many bytes per worker
// never holds a texture back.
std::uint64_t LargestRebuildMemoryNeed();

// The same on a file's bytes in memory.
PlainForm PlainFormOf(std::span<const std::uint8_t> file, const KeepDecision& keep);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLAIN_FORM_H_
