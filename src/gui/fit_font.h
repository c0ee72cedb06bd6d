// The Qt windows' side of caption fitting (ui/caption_fit.h): each caption
// measured with Qt's own metrics, the font lowered until they all fit.
#ifndef DIDEROZ_GUI_FIT_FONT_H_
#define DIDEROZ_GUI_FIT_FONT_H_

class QWidget;

namespace dideroz {

// True when every caption inside `window` fits its control. Controls that
// lie outside their parent (never seen) are not asked, nor are those whose
// font size is their own rather than the window's.
bool CaptionsFit(const QWidget& window);

// Lowers the font size of `window` in half points, from its present size
// down to at most 6 points, until CaptionsFit holds.
void FitFontToCaptions(QWidget& window);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_FIT_FONT_H_
