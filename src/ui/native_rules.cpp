#include "ui/native_rules.h"

#include <algorithm>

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
  std::size_t length = std::min(reportedBytes / 2, buffer.size());
  if (length > 0 && buffer[length - 1] == L'\0') --length;
  // A text that holds a zero before its end ends there, as the system reads it.
  const std::size_t zero = buffer.find(L'\0');
  if (zero < length) length = zero;
  return buffer.substr(0, length);
}

bool CaptionsFit(std::span<const MeasuredCaption> captions, int margin, int markWidth) {
  for (const MeasuredCaption& caption : captions) {
    int room = caption.controlWidth;
    switch (caption.kind) {
      case ControlKind::Button:
      case ControlKind::DefaultButton:
        room -= 2 * margin;
        break;
      case ControlKind::CheckBox:
        room -= markWidth + margin;
        break;
      default:
        break;
    }
    if (caption.textWidth > room) return false;
  }
  return true;
}

int FittingFontSize(int start, int smallest, const std::function<bool(int size)>& fits) {
  for (int size = start; size > smallest; --size) {
    if (fits(size)) return size;
  }
  return smallest;
}

}  // namespace dideroz
