// Places and sizes of the windows' controls are given in 1/1440 inch; 15 of
// them make one pixel at 96 dots per inch.
#ifndef DIDEROZ_APP_LAYOUT_UNITS_H_
#define DIDEROZ_APP_LAYOUT_UNITS_H_

#include "core/ace_format.h"

namespace dideroz {

// Pixels for a length in layout units, rounded half to even.
inline int LayoutPixels(int units) {
  return static_cast<int>(RoundHalfEven(static_cast<double>(units) / 15.0));
}

}  // namespace dideroz

#endif  // DIDEROZ_APP_LAYOUT_UNITS_H_
