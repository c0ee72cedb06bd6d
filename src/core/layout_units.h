// Places and sizes of the windows' controls are given in 1/1440 inch; 15 of
// them make one pixel at 96 dots per inch.
#ifndef DIDEROZ_CORE_LAYOUT_UNITS_H_
#define DIDEROZ_CORE_LAYOUT_UNITS_H_

#include "core/ace_layout.h"

namespace dideroz {

inline constexpr int kLayoutUnitsPerPixel = 15;

// Pixels for a length in layout units, rounded half to even.
inline int LayoutPixels(int units) {
  return static_cast<int>(RoundHalfEven(static_cast<double>(units) / kLayoutUnitsPerPixel));
}

// Layout units for a length in pixels.
inline constexpr int LayoutUnits(int pixels) { return pixels * kLayoutUnitsPerPixel; }

// Puts a widget at left, top, width x height given in layout units. A
// template, so that this header needs no windowing library.
template <typename Widget>
void PlaceInLayoutUnits(Widget* widget, int left, int top, int width, int height) {
  widget->setGeometry(LayoutPixels(left), LayoutPixels(top), LayoutPixels(width),
                      LayoutPixels(height));
}

}  // namespace dideroz

#endif  // DIDEROZ_CORE_LAYOUT_UNITS_H_
