#include "core/probe.h"

#include <optional>
#include <vector>

#include "core/ace_format.h"
#include "core/coding.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/settings.h"

namespace dideroz {

namespace {

// Enough of a plain file for every field the probe reads: the header and the
// first row offset entry of the largest table position (248).
constexpr std::size_t kProbeHeadBytes = 256;

// The probe on a plain file (or the plain copy of a container); `code` holds
// what was learned before (0 or 256).
bool ProbePlain(std::span<const std::uint8_t> file, std::uint64_t fileLength,
                std::int16_t& code, bool addMipsTo1024s) {
  if (!HasInt32At(file, kOffsetChannelCount)) return false;
  const std::int32_t surfaceFormat = DecodeInt32(file.data() + kOffsetSurfaceFormat);
  const std::int32_t channelCount = DecodeInt32(file.data() + kOffsetChannelCount);

  if (surfaceFormat == kFormatDxt1) {
    if (channelCount == 3 || channelCount == 4) {
      code = static_cast<std::int16_t>(code + (channelCount == 3 ? 1 : 2));
    } else {
      code = kCodeBadDxt1Channels;
    }
    return false;
  }
  const std::optional<RasterLayout> layout = LayoutForFormat(surfaceFormat);
  if (!layout) {
    code = kCodeUnknownFormat;
    return false;
  }
  const std::int16_t formatValue =
      surfaceFormat == kFormatColour ? 3 : (surfaceFormat == kFormatMask ? 4 : 5);
  code = static_cast<std::int16_t>(code + formatValue);
  if (channelCount != layout->channelCount) return false;

  const std::int32_t width = DecodeInt32(file.data() + kOffsetWidth);
  const std::int32_t height = DecodeInt32(file.data() + kOffsetHeight);
  // Not square, odd, or not a side that a rebuild can write and read back
  // (a power of two up to kMaxSide).
  if (width != height || width % 2 != 0 || !IsSupportedSide(width)) {
    code = static_cast<std::int16_t>(code + kFlagCabBitmap);
    return false;
  }

  if (!HasInt32At(file, layout->rowTableStart)) return false;
  const std::int32_t firstEntry = DecodeInt32(file.data() + layout->rowTableStart);
  bool result = true;
  const bool hasMips = HasMips(firstEntry, layout->rowTableStart, height);
  if (!hasMips) {
    code = static_cast<std::int16_t>(code + kFlagCabBitmap);
    result = width == 1024 && addMipsTo1024s;
  }
  // The file must hold every level that a rebuild would read.
  const std::int64_t firstRow = std::int64_t{firstEntry} + kRowOffsetBase;
  const auto levels = static_cast<std::uint32_t>(hasMips ? LevelCountForSide(width) : 1);
  if (firstRow < 0 ||
      PlainFileBytesNeeded(layout->alphaType, width, levels, firstRow) > fileLength) {
    return false;
  }
  return result;
}

// CheckAceBytes; a container's inflated copy is kept in `plainCopy` when
// one is given.
bool ProbeBytes(std::span<const std::uint8_t> bytes, std::uint64_t fileLength,
                std::int16_t& code, bool addMipsTo1024s,
                std::vector<std::uint8_t>* plainCopy) {
  code = 0;
  if (IsPlainSignature(bytes)) return ProbePlain(bytes, fileLength, code, addMipsTo1024s);
  if (!IsContainerSignature(bytes)) return false;
  code = kFlagCompressed;
  std::optional<std::vector<std::uint8_t>> plain = MakePlainCopy(bytes);
  if (!plain) return false;
  const bool accepted = ProbePlain(*plain, plain->size(), code, addMipsTo1024s);
  if (plainCopy != nullptr) *plainCopy = std::move(*plain);
  return accepted;
}

// What the probe reads of a file: the head of a plain file (everything it
// looks at), the whole of a container.
std::vector<std::uint8_t> ProbeRead(const std::string& path, std::uint64_t& fileLength) {
  std::vector<std::uint8_t> bytes = ReadFileHead(path, kProbeHeadBytes, fileLength);
  if (!IsPlainSignature(bytes) && IsContainerSignature(bytes)) bytes = ReadWholeFile(path);
  return bytes;
}

}  // namespace

bool CheckAceBytes(std::span<const std::uint8_t> bytes, std::uint64_t fileLength,
                   std::int16_t& code, bool addMipsTo1024s) {
  return ProbeBytes(bytes, fileLength, code, addMipsTo1024s, nullptr);
}

bool ProbeAceFile(const std::string& path, std::int16_t& code, bool addMipsTo1024s) {
  code = 0;
  std::uint64_t fileLength = 0;
  const std::vector<std::uint8_t> bytes = ProbeRead(path, fileLength);
  return CheckAceBytes(bytes, fileLength, code, addMipsTo1024s);
}

ProbedTexture ProbeForRebuild(const std::string& path, bool addMipsTo1024s) {
  ProbedTexture probed;
  std::uint64_t fileLength = 0;
  std::vector<std::uint8_t> bytes = ProbeRead(path, fileLength);
  if (IsPlainSignature(bytes)) {
    probed.accepted = ProbeBytes(bytes, fileLength, probed.code, addMipsTo1024s, nullptr);
    // The head was enough for the verdict; the rebuild needs the whole texture.
    if (probed.accepted) probed.plain = ReadWholeFile(path);
    return probed;
  }
  std::vector<std::uint8_t> plain;
  probed.accepted = ProbeBytes(bytes, fileLength, probed.code, addMipsTo1024s, &plain);
  if (probed.accepted) probed.plain = std::move(plain);
  return probed;
}

bool CheckAceFile(const std::string& path, std::int16_t& code, bool addMipsTo1024s) {
  try {
    return ProbeAceFile(path, code, addMipsTo1024s);
  } catch (const FileError&) {
    code = 0;
    return false;
  }
}

bool CheckAceFile(const std::string& path, std::int16_t& code) {
  return CheckAceFile(path, code, ProcessSettings().AddMipsTo1024s);
}

std::string DescribeAceType(std::int16_t code) {
  if (code < 0) return "unknown (" + std::to_string(code) + ")";
  int format = code;
  if ((code & kFlagCabBitmap) != 0) format -= kFlagCabBitmap;
  if ((code & kFlagCompressed) != 0) format -= kFlagCompressed;
  std::string text;
  switch (format) {
    case 1: text = "DXT1, opaque"; break;
    case 2: text = "DXT1, trans"; break;
    case 3: text = "24-bit, no alpha"; break;
    case 4: text = "24-bit, trans"; break;
    case 5: text = "24-bit, 8-bit alpha"; break;
    default: text = "unknown (" + std::to_string(format) + ")"; break;
  }
  if ((code & kFlagCabBitmap) != 0) text += " (cab bitmap)";
  if ((code & kFlagCompressed) != 0) text += " (compressed)";
  return text;
}

}  // namespace dideroz
