/*
 * Measures how well two colours stand apart by their luminance, and uses that to choose between a
 * designed link colour and a fallback.
 */
#include "ui/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace dideroz {

namespace {

double Channel(std::uint8_t value) {
  const double c = value / 255.0;
  // The sRGB curve is undone first, since luminance weights apply to linear light; near black the
  // curve is a straight line.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb colour) {
  return 0.2126 * Channel(colour.red) + 0.7152 * Channel(colour.green) +
         0.0722 * Channel(colour.blue);
}

}  // namespace

double ContrastRatio(Rgb a, Rgb b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  // The lighter goes on top, so the order of arguments does not matter; black and white give 1.05
  // / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb ReadableLinkColour(Rgb designed, Rgb fallback, Rgb background) {
  if (ContrastRatio(designed, background) >= kReadableContrast) return designed;
  // The theme's colour where it reads better; a theme may have none of its own.
  return ContrastRatio(fallback, background) > ContrastRatio(designed, background) ? fallback
                                                                                  : designed;
}

}  // namespace dideroz
