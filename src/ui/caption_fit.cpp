/*
 * Tests measured captions against the room each kind of control leaves for text, and steps a font
 * size down until a caller's test passes.
 */
#include "ui/caption_fit.h"

namespace dideroz {

bool CaptionsFit(std::span<const MeasuredCaption> captions, int margin, int markWidth) {
  for (const MeasuredCaption& caption : captions) {
    int room = caption.controlWidth;
    switch (caption.kind) {
      case ControlKind::Button:
      case ControlKind::DefaultButton:
        // The margin counts on both sides: a button 100 pixels wide with margin 4 leaves 92.
        room -= 2 * margin;
        break;
      case ControlKind::CheckBox:
        room -= markWidth + margin;
        break;
      default:
        break;
    }
    if (caption.textWidth > room) return false;
    if (caption.textHeight > caption.controlHeight) return false;
  }
  return true;
}

int FittingFontSize(int start, int smallest, const std::function<bool(int size)>& fits) {
  // Larger sizes are tried first, so the first pass is the answer.
  for (int size = start; size > smallest; --size) {
    if (fits(size)) return size;
  }
  return smallest;
}

}  // namespace dideroz
