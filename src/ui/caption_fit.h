// Whether the captions of a window fit their controls at a font size, and
// the largest size at which they do: one rule for the Qt and the native
// windows, over the widths (and heights) each toolkit measures its own way.
// The windows keep their controls at fixed places made for a narrow 8-point
// font; fonts differ between systems, so the font is made small enough for
// every caption to fit rather than cutting captions off.
#ifndef DIDEROZ_UI_CAPTION_FIT_H_
#define DIDEROZ_UI_CAPTION_FIT_H_

#include <functional>
#include <span>

#include "ui/window_tables.h"

namespace dideroz {

// A caption measured on the screen, in pixels. The heights are for a
// caption that may run over several lines or be cut at its foot; both stay
// 0 where only the width counts.
struct MeasuredCaption {
  ControlKind kind;
  int textWidth;
  int controlWidth;
  int textHeight = 0;
  int controlHeight = 0;
};

// Whether each caption fits its control: a button keeps a margin of
// `margin` on each side, a check box the width of its mark and a margin, a
// label its whole width; and no caption is taller than its control.
bool CaptionsFit(std::span<const MeasuredCaption> captions, int margin, int markWidth);

// The largest font size from `start` down to `smallest` (in steps of 1,
// typically half points) at which `fits` holds; `smallest`, which is not
// asked, when none above it does.
int FittingFontSize(int start, int smallest, const std::function<bool(int size)>& fits);

}  // namespace dideroz

#endif  // DIDEROZ_UI_CAPTION_FIT_H_
