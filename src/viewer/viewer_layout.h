// The viewer window's arithmetic, apart from Qt so tests reach it without a
// window. All values are layout units of 1/1440 inch: 15 make one pixel at
// 96 dots per inch.
#ifndef DIDEROZ_VIEWER_VIEWER_LAYOUT_H_
#define DIDEROZ_VIEWER_VIEWER_LAYOUT_H_

#include <cstdint>
#include <vector>

namespace dideroz {

// The gap before, between and after the pictures, and above and below them.
inline constexpr std::int32_t kPictureGap = 15;
// The thickness of both scroll bars, and the shortest length they get.
inline constexpr std::int32_t kScrollBarThickness = 255;
inline constexpr std::int32_t kMinimumBarLength = 120;

// Where one picture of the row goes.
struct PicturePlace {
  std::int32_t left;
  std::int32_t top;
};

// The row of pictures of the given sizes: each picture's place, the row's
// width with its gaps (contentWidth) and the tallest picture with its
// margins (contentHeight).
struct RowLayout {
  std::vector<PicturePlace> places;
  std::int32_t contentWidth = 0;
  std::int32_t contentHeight = 0;
};

// Adds the pictures one at a time, as the window loads them.
class RowBuilder {
 public:
  // Place of the next picture; call Add with its size once it is loaded.
  PicturePlace Next();
  void Add(std::int32_t width, std::int32_t height);
  // Closes the row with the gap after the last picture and both margins.
  RowLayout Finish();
  std::int32_t contentWidth() const { return row_.contentWidth; }
  std::int32_t contentHeight() const { return row_.contentHeight; }

 private:
  RowLayout row_;
};

// One scroll bar after a layout. The scroll range runs from 0 down to
// `limit` (the visible length minus the content's): the scrolled area's
// left (or top) edge takes the bar's value.
struct BarLayout {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t length = 0;
  bool needed = false;       // the content is longer than the visible part
  std::int32_t limit = 0;    // visible - content when needed, never above 0
  std::int32_t smallChange = 0;
  std::int32_t largeChange = 0;
};

struct ScrollBarsLayout {
  BarLayout horizontal;
  BarLayout vertical;
};

// The bars of a window whose inner area is innerWidth x innerHeight, over a
// content of contentWidth x contentHeight.
ScrollBarsLayout LayoutScrollBars(std::int32_t innerWidth, std::int32_t innerHeight,
                                  std::int32_t contentWidth, std::int32_t contentHeight);

}  // namespace dideroz

#endif  // DIDEROZ_VIEWER_VIEWER_LAYOUT_H_
