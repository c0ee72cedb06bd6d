/*
 * Holds decisions that take their input as values or callbacks, so the registry, the disk and the
 * scroll bars stay with the caller. ScrollBar16 and OffsetAtPosition belong together: the second
 * turns a position back into layout units using the range the first made.
 */
#include "ui/native_rules.h"

#include <algorithm>

#include "core/ace_format.h"

namespace dideroz {

std::optional<std::string> FindSysInfoTool(const RegistryText& registry, const FileFound& found) {
  if (std::optional<std::string> path = registry(kMsInfoKey, kMsInfoValue)) return path;
  if (std::optional<std::string> folder = registry(kSharedToolsKey, kSharedToolsValue)) {
    const std::string tool = *folder + "\\MSINFO32.EXE";
    if (found(tool)) return tool;
  }
  return std::nullopt;
}

std::wstring CutRegistryText(const std::wstring& buffer, std::size_t reportedBytes) {
  // The size is in bytes: 6 reported bytes are 3 characters. It may exceed the buffer, hence the
  // limit.
  std::size_t length = std::min(reportedBytes / 2, buffer.size());
  if (length > 0 && buffer[length - 1] == L'\0') --length;
  // A text that holds a zero before its end ends there, as the system reads it.
  const std::size_t zero = buffer.find(L'\0');
  if (zero < length) length = zero;
  return buffer.substr(0, length);
}

std::string OpenDialogStartFolder(const std::string& pathBoxText) {
  const std::size_t separator = pathBoxText.find_last_of("\\/");
  // A bare file name gives no folder.
  if (separator == std::string::npos) return {};
  // "C:\x.ace" starts in the drive's root, "C:\", not in the drive's current folder.
  if (separator == 2 && pathBoxText[1] == ':') return pathBoxText.substr(0, 3);
  // For "\x.ace" the separator itself is the folder; cutting before it would leave nothing.
  if (separator == 0) return pathBoxText.substr(0, 1);
  return pathBoxText.substr(0, separator);
}

Bar16 ScrollBar16(const BarLayout& bar) {
  Bar16 range;
  if (!bar.needed || bar.limit >= 0) return range;
  const double span = -static_cast<double>(bar.limit);
  // A range that fits keeps one position per unit; a limit of -65534 gives 32767 positions and a
  // scale of 0.5.
  range.maximum = static_cast<int>(std::min<double>(span, kBar16Limit));
  const double scale = range.maximum / span;
  const auto scaled = [scale](std::int32_t change) {
    // At least 1, or a small step on a long row would round to 0 and the arrows would not move.
    return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(change * scale), 1, kBar16Limit));
  };
  range.smallChange = scaled(bar.smallChange);
  range.largeChange = scaled(bar.largeChange);
  return range;
}

std::int32_t OffsetAtPosition(int position, const BarLayout& bar, const Bar16& range) {
  if (!bar.needed || range.maximum <= 0) return 0;
  const int clamped = std::clamp(position, 0, range.maximum);
  // The limit is negative, so the result is too; the last position gives the limit itself.
  return static_cast<std::int32_t>(
      RoundHalfEven(static_cast<double>(clamped) * bar.limit / range.maximum));
}

}  // namespace dideroz
