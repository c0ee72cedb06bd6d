/*
 * Checks when measured captions fit their controls and which font size is chosen from that, using
 * plain numbers instead of a real font or window.
 */
#include "ui/caption_fit.h"

#include <gtest/gtest.h>

namespace dideroz {
namespace {

TEST(CaptionFitTest, MarginsByKindAndTheLargestSizeThatFits) {
  // These captions fill their room exactly. A button of 50 in 60 leaves 5 on both sides, a check
  // box of 40 leaves 15 + 5, and a label needs no margin.
  const MeasuredCaption fits[] = {{ControlKind::Button, 50, 60}, {ControlKind::CheckBox, 40, 60},
                                  {ControlKind::Label, 60, 60},
                                  {ControlKind::Label, 0, 60, 30, 30}};
  EXPECT_TRUE(CaptionsFit(fits, 5, 15));
  struct Case { const char* what; MeasuredCaption caption; };
  const Case tooBig[] = {
      {"button too wide", {ControlKind::Button, 51, 60}},
      {"default button too wide", {ControlKind::DefaultButton, 51, 60}},
      {"check box too wide", {ControlKind::CheckBox, 41, 60}},
      {"label too wide", {ControlKind::Label, 61, 60}},
      {"wrapped label too tall", {ControlKind::Label, 0, 60, 31, 30}},
      {"check box cut at its foot", {ControlKind::CheckBox, 10, 60, 14, 13}},
  };
  for (const Case& c : tooBig) {
    EXPECT_FALSE(CaptionsFit(std::span(&c.caption, 1), 5, 15)) << c.what;
  }
  EXPECT_EQ(FittingFontSize(18, 12, [](int size) { return size <= 15; }), 15);
  // With no fitting size the lower bound comes back, so a caption may still be too wide.
  EXPECT_EQ(FittingFontSize(18, 12, [](int) { return false; }), 12);
}

}  // namespace
}  // namespace dideroz
