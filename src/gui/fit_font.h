// The windows keep their controls at fixed places made for a narrow 8-point
// font. Fonts differ between desktops, so the font is made small enough for
// every caption to fit its control rather than cutting captions off.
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
