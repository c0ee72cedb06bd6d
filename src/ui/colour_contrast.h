// Whether a colour of text can be read on a background, whatever draws it.
#ifndef DIDEROZ_UI_COLOUR_CONTRAST_H_
#define DIDEROZ_UI_COLOUR_CONTRAST_H_

#include <cstdint>

namespace dideroz {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The contrast ratio of two sRGB colours, from 1 (the same) to 21 (black on
// white), by their relative luminance as the usual accessibility measure
// defines it.
double ContrastRatio(Rgb a, Rgb b);

// Below this, small text is hard to read (the measure's own figure for
// large text, lenient enough to keep the designed blue on a light window).
inline constexpr double kReadableContrast = 3.0;

// The designed colour, or `fallback` (the theme's own link colour) where
// the designed one would not be readable on `background`.
Rgb ReadableLinkColour(Rgb designed, Rgb fallback, Rgb background);

}  // namespace dideroz

#endif  // DIDEROZ_UI_COLOUR_CONTRAST_H_
