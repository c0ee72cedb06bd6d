#include "core/probe.h"

#include <optional>
#include <vector>

#include "core/ace_layout.h"
#include "core/coding.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/plain_form.h"
#include "core/plain_head.h"
#include "core/refusal_reason.h"
#include "core/settings.h"

namespace dideroz {

namespace {

// What the probe learns from the head of a plain form (a plain file, or the
// plain copy of a container).
struct HeadVerdict {
  bool refused = true;      // the head alone refuses the file
  bool acceptable = false;  // accepted once the form holds `needed` bytes
  std::uint64_t needed = 0;
};

// The probe's checks of a plain form's head; `code` holds what was learned
// before (0 or 256) and gets the format value and the flag.
HeadVerdict ProbeHead(std::span<const std::uint8_t> file, std::int16_t& code,
                      bool addMipsTo1024s) {
  HeadVerdict verdict;
  const PlainHead head = ParsePlainHead(file);
  if (!head.channelCount) return verdict;
  // The probe judges the whole word: high bits make a format unknown.
  const std::int32_t surfaceFormat = *head.surfaceFormat;
  const std::int32_t channelCount = *head.channelCount;

  if (surfaceFormat == kFormatDxt1) {
    if (channelCount == 3 || channelCount == 4) {
      code = static_cast<std::int16_t>(code + (channelCount == 3 ? 1 : 2));
    } else {
      code = kCodeBadDxt1Channels;
    }
    return verdict;
  }
  const std::optional<RasterLayout> layout = LayoutForFormat(surfaceFormat);
  if (!layout) {
    code = kCodeUnknownFormat;
    return verdict;
  }
  const std::int16_t formatValue =
      surfaceFormat == kFormatColour ? 3 : (surfaceFormat == kFormatMask ? 4 : 5);
  code = static_cast<std::int16_t>(code + formatValue);
  if (channelCount != layout->channelCount) return verdict;

  const std::int32_t width = *head.width;
  const std::int32_t height = *head.height;
  // Not square, odd, or not a side that a rebuild can write and read back
  // (a power of two up to kMaxSide).
  if (width != height || width % 2 != 0 || !IsSupportedSide(width)) {
    code = static_cast<std::int16_t>(code + kFlagCabBitmap);
    return verdict;
  }

  const std::optional<LevelPlacement> placement = PlaceLevels(head, *layout, height);
  if (!placement) return verdict;
  verdict.acceptable = true;
  if (!placement->hasMips) {
    code = static_cast<std::int16_t>(code + kFlagCabBitmap);
    verdict.acceptable = width == 1024 && addMipsTo1024s;
  }
  if (placement->firstRow < 0) return verdict;
  verdict.refused = false;
  verdict.needed = placement->bytesNeeded;
  return verdict;
}

// The verdict on a plain form of `length` bytes. It must hold every level
// that a rebuild would read, and no more than the largest texture needs
// (a first row far behind the row offset table would make it more).
bool Accepts(const HeadVerdict& verdict, std::uint64_t length) {
  return !verdict.refused && verdict.acceptable && verdict.needed <= length &&
         verdict.needed <= LargestPlainFileBytes();
}

// What to keep of a plain form: nothing beyond the head of a file the head
// refuses (so a container stops inflating at once), the texture's bytes
// when `keepTexture`, else only the head.
KeepDecision ProbeKeep(bool keepTexture, bool addMipsTo1024s) {
  return [keepTexture, addMipsTo1024s](std::span<const std::uint8_t> head) -> std::optional<std::uint64_t> {
    std::int16_t code = 0;
    const HeadVerdict verdict = ProbeHead(head, code, addMipsTo1024s);
    if (!Accepts(verdict, LargestPlainFileBytes())) return std::nullopt;
    return keepTexture ? verdict.needed : head.size();
  };
}

// The probe on what was read of a file.
bool ProbeForm(const PlainForm& form, std::int16_t& code, bool addMipsTo1024s) {
  code = 0;
  if (form.container) {
    code = kFlagCompressed;
    if (form.outcome == Inflation::Failed) return false;
  } else if (!IsPlainSignature(form.bytes)) {
    return false;
  }
  const HeadVerdict verdict = ProbeHead(form.bytes, code, addMipsTo1024s);
  return form.outcome == Inflation::Complete && Accepts(verdict, form.length);
}

}  // namespace

bool CheckAceBytes(std::span<const std::uint8_t> bytes, std::uint64_t fileLength,
                   std::int16_t& code, bool addMipsTo1024s) {
  PlainForm form = PlainFormOf(bytes, ProbeKeep(false, addMipsTo1024s));
  // The bytes may be only the head of a longer plain file.
  if (!form.container) form.length = fileLength;
  return ProbeForm(form, code, addMipsTo1024s);
}

bool ProbeAceFile(const std::string& path, std::int16_t& code, bool addMipsTo1024s) {
  code = 0;
  const PlainForm form = ReadPlainForm(path, ProbeKeep(false, addMipsTo1024s));
  return ProbeForm(form, code, addMipsTo1024s);
}

ProbedTexture ProbeForRebuild(const std::string& path, bool addMipsTo1024s, TextureUse use,
                              bool followLink) {
  ProbedTexture probed;
  OpenTexture(path, use, probed.texture, followLink);
  probed.fileBytes = probed.texture.length();
  InputFile file(probed.texture, path);
  PlainForm form = ReadPlainForm(file, ProbeKeep(true, addMipsTo1024s));
  probed.accepted = ProbeForm(form, probed.code, addMipsTo1024s);
  if (probed.accepted) {
    probed.plain = std::move(form.bytes);
    probed.exact = form.exact;
  } else {
    probed.texture = TextureHandle();
    probed.refusal = RefusalReason(ProbedHead{form.bytes, form.length, form.container, form.outcome},
                                   addMipsTo1024s);
  }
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
