/*
 * Checks the contrast ratio between two colours and the choice of link colour built on it. The
 * ratio runs from 1 to 21 and does not depend on the order of the colours.
 */
#include "ui/colour_contrast.h"

#include <vector>

#include <gtest/gtest.h>

namespace dideroz {
namespace {

constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

TEST(ColourContrastTest, RatiosOfKnownPairs) {
  EXPECT_NEAR(ContrastRatio(kBlack, kWhite), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(kWhite, kBlack), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(kBlue, kBlue), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(kBlue, kWhite), 8.59, 0.01);
  EXPECT_NEAR(ContrastRatio(Rgb{119, 119, 119}, kWhite), 4.48, 0.01);
}

TEST(ColourContrastTest, TheDesignedBlueStaysWhereItReads) {
  struct Case {
    const char* name;
    Rgb fallback, background, shown;
  };
  const Rgb lightLink{42, 130, 218};  // a dark theme's link colour
  // Blue reaches about 7.5 and 4.7 on the two light windows and stays. On black it has only 2.4
  // against the theme link's 5.3, so it gives way. In the last case both are poor, but blue's 1.4
  // still beats 1.3.
  const std::vector<Case> cases = {
      {"light window", lightLink, Rgb{240, 240, 240}, kBlue},
      {"classic grey window", lightLink, Rgb{192, 192, 192}, kBlue},
      {"dark window", lightLink, Rgb{53, 53, 53}, lightLink},
      {"black window", lightLink, kBlack, lightLink},
      {"dark window, a theme link darker still", Rgb{0, 0, 128}, Rgb{53, 53, 53}, kBlue},
  };
  for (const Case& c : cases) {
    const Rgb shown = ReadableLinkColour(kBlue, c.fallback, c.background);
    EXPECT_EQ(shown.red, c.shown.red) << c.name;
    EXPECT_EQ(shown.green, c.shown.green) << c.name;
    EXPECT_EQ(shown.blue, c.shown.blue) << c.name;
  }
}

}  // namespace
}  // namespace dideroz
