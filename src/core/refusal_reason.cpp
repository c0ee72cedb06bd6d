/*
 * Turns the head of a refused texture into one sentence, working through the checks in a fixed
 * order and returning at the first that fails. Signature and header fields come first, then
 * format, channels and side, and last the level placement and length, since each later step uses
 * values the earlier ones have established. An empty string means that no check failed.
 */
#include "core/refusal_reason.h"

#include <optional>

#include "core/plain_form.h"
#include "core/plain_head.h"

namespace dideroz {

namespace {

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string CutShort(std::uint64_t length, std::uint64_t needed) {
  return "the file is cut short (" + Number(static_cast<std::int64_t>(length)) + " bytes of the " +
         Number(static_cast<std::int64_t>(needed)) + " its texture needs)";
}

const char* kNoSignature = "not a texture (no \"SIMISA@\" signature)";

}  // namespace

std::string RefusalReason(const ProbedHead& head, bool addMipsTo1024s) {
  const PlainHead parsed = ParsePlainHead(head.bytes);
  if (head.container) {
    if (head.outcome == Inflation::Failed) return "its compressed stream does not inflate";
  } else if (!parsed.signature) {
    return kNoSignature;
  }
  // Comes before the header fields are dereferenced below: a head too short to hold the channel
  // count is reported as cut short.
  if (!parsed.channelCount) return CutShort(head.length, kOffsetChannelCount + 4);
  // The whole word, as the probe judges it.
  const std::int32_t surfaceFormat = *parsed.surfaceFormat;
  const std::int32_t channelCount = *parsed.channelCount;
  if (surfaceFormat == kFormatDxt1) {
    if (channelCount == 3 || channelCount == 4) return kDxt1Reason;
    return "format 18 (DXT1) with " + Number(channelCount) + " channels (3 or 4 expected)";
  }
  const std::optional<RasterLayout> layout = LayoutForFormat(surfaceFormat);
  if (!layout) {
    return "surface format " + Number(surfaceFormat) + " is none that this program reads (14, 16, 17)";
  }
  if (channelCount != layout->channelCount) {
    return "format " + Number(surfaceFormat) + " with " + Number(channelCount) + " channels (" +
           Number(layout->channelCount) + " expected)";
  }
  const std::int32_t width = *parsed.width;
  const std::int32_t height = *parsed.height;
  // The order picks the wording: 0 or a negative side is "too small", 3 is "odd", 8192 "too
  // large", and 6 gets as far as "not a power of two".
  if (width != height) return "not square (" + Number(width) + " x " + Number(height) + ")";
  if (width < 2) return "side " + Number(width) + " is too small (2 at least)";
  if (width % 2 != 0) return "side " + Number(width) + " is odd";
  if (width > 4096) return "side " + Number(width) + " is too large (4096 at most)";
  if (!IsSupportedSide(width)) return "side " + Number(width) + " is not a power of two";

  const std::optional<LevelPlacement> placement = PlaceLevels(parsed, *layout, height);
  if (!placement) return CutShort(head.length, layout->rowTableStart + 4);
  // Only a side of 1024 with the setting on may lack mips; 512 without them is refused either way.
  if (!placement->hasMips && !(width == 1024 && addMipsTo1024s)) {
    if (width == 1024) {
      return "no mip levels (--add-mips-to-1024s rebuilds a 1024 x 1024 texture without them)";
    }
    return "no mip levels";
  }
  if (placement->firstRow < 0) return "its first pixel row lies before the start of the file";
  const std::uint64_t needed = placement->bytesNeeded;
  if (needed > LargestPlainFileBytes()) return "its pixel rows lie beyond the largest texture's end";
  // A failed inflation has already returned above; other incomplete outcomes stop here, before
  // their length is compared.
  if (head.container && head.outcome != Inflation::Complete) return "its compressed stream does not inflate";
  if (needed > head.length) return CutShort(head.length, needed);
  return {};
}

}  // namespace dideroz
