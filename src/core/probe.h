// The question asked of every file before it is rebuilt or shown: can it be
// rebuilt, and what is it?
#ifndef DIDEROZ_CORE_PROBE_H_
#define DIDEROZ_CORE_PROBE_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/platform.h"

namespace dideroz {

// Flags and whole codes of the ace type code.
inline constexpr std::int16_t kFlagCabBitmap = 16;   // not square, odd side, or no mips
inline constexpr std::int16_t kFlagCompressed = 256;
inline constexpr std::int16_t kCodeUnknownFormat = -2;
inline constexpr std::int16_t kCodeBadDxt1Channels = -3;

// True when the file can be rebuilt; `code` gets the ace type code. Reads the
// AddMipsTo1024s setting. A file that cannot be read gives false and code 0.
// Leaves no temporary file behind.
bool CheckAceFile(const std::string& path, std::int16_t& code);
// The same with the 1024-without-mips rule given explicitly.
bool CheckAceFile(const std::string& path, std::int16_t& code, bool addMipsTo1024s);
// The same for callers that tell the user why a file could not be read:
// that throws FileError instead of answering false.
bool ProbeAceFile(const std::string& path, std::int16_t& code, bool addMipsTo1024s);
// The probe on a file's bytes in memory; `fileLength` is its full length
// (the bytes may be only its head when it is a plain file). For tests and
// the fuzz target, which probe without a file.
bool CheckAceBytes(std::span<const std::uint8_t> bytes, std::uint64_t fileLength,
                   std::int16_t& code, bool addMipsTo1024s);

// The probe of a file that is about to be rebuilt: the verdict and code of
// ProbeAceFile and, when the file was accepted, the plain form of the
// texture (the file's own bytes, or the container's inflated copy), so that
// the rebuild goes on from what the probe read and the file is read and
// inflated once.
struct ProbedTexture {
  bool accepted = false;
  std::int16_t code = 0;
  // Empty unless `accepted`.
  std::vector<std::uint8_t> plain;
  // The file holds `plain` and nothing else (PlainForm::exact).
  bool exact = false;
  // The file the plain form was read from, held open (and for a rebuild
  // locked) until it is replaced; closed unless `accepted`.
  TextureHandle texture;
  // The length of that file when it was opened, accepted or not.
  std::uint64_t fileBytes = 0;
  // Unless `accepted`: why, in plain words, from what the probe read (see
  // RefusalReason); empty when that shows nothing the probe refuses.
  std::string refusal;
};

// ProbeAceFile, keeping the plain form of an accepted texture and the file
// it was read from. Throws FileError when the file cannot be read.
// `followLink` as OpenTexture takes it.
ProbedTexture ProbeForRebuild(const std::string& path, bool addMipsTo1024s,
                              TextureUse use = TextureUse::Rebuild, bool followLink = true);

// A short text for the directory window's log, e.g. "24-bit, trans (compressed)".
std::string DescribeAceType(std::int16_t code);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PROBE_H_
