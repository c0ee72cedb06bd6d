#include "viewer/viewer_layout.h"

#include <algorithm>

#include "core/ace_format.h"

namespace dideroz {

namespace {

std::int32_t Third(std::int32_t length) {
  return static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(length) / 3.0));
}

BarLayout Bar(std::int32_t visible, std::int32_t content, bool needed) {
  BarLayout bar;
  bar.length = visible;
  bar.needed = needed;
  if (needed) {
    // A bar clamped to its shortest length may be longer than a tiny
    // content; the range still only ever moves the content left or up.
    bar.limit = std::min(0, visible - content);
    bar.smallChange = Third(visible);
    bar.largeChange = content;
  }
  return bar;
}

}  // namespace

PicturePlace RowBuilder::Next() {
  row_.contentWidth += kPictureGap;
  PicturePlace place{row_.contentWidth, kPictureGap};
  row_.places.push_back(place);
  return place;
}

void RowBuilder::Add(std::int32_t width, std::int32_t height) {
  row_.contentWidth += width;
  row_.contentHeight = std::max(row_.contentHeight, height);
}

RowLayout RowBuilder::Finish() {
  row_.contentWidth += kPictureGap;
  row_.contentHeight += 2 * kPictureGap;
  return row_;
}

ScrollBarsLayout LayoutScrollBars(std::int32_t innerWidth, std::int32_t innerHeight,
                                  std::int32_t contentWidth, std::int32_t contentHeight) {
  std::int32_t visibleWidth = innerWidth - kScrollBarThickness;
  std::int32_t visibleHeight = innerHeight - kScrollBarThickness;
  // Whether to scroll is decided on the true visible area, before the bars
  // are given their shortest length.
  const bool horizontalNeeded = visibleWidth < contentWidth;
  const bool verticalNeeded = visibleHeight < contentHeight;
  visibleWidth = std::max(visibleWidth, kMinimumBarLength);
  visibleHeight = std::max(visibleHeight, kMinimumBarLength);

  ScrollBarsLayout layout;
  layout.horizontal = Bar(visibleWidth, contentWidth, horizontalNeeded);
  layout.horizontal.left = 0;
  layout.horizontal.top = visibleHeight;
  layout.vertical = Bar(visibleHeight, contentHeight, verticalNeeded);
  layout.vertical.left = visibleWidth;
  layout.vertical.top = 0;
  return layout;
}

}  // namespace dideroz
