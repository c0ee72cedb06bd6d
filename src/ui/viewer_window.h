// The viewer window's own rules, whatever draws it: its captions, how a
// picture file is read, and the row of pictures laid out as they load (the
// arithmetic itself is viewer/viewer_layout.h).
#ifndef DIDEROZ_UI_VIEWER_WINDOW_H_
#define DIDEROZ_UI_VIEWER_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/viewer_layout.h"

namespace dideroz {

inline constexpr const char* kInvalidImageCaption = "Glimmerbox - invalid image";

// "Glimmerbox", or "Glimmerbox - " and the caption it was given.
std::string ViewerCaption(const std::string& caption);

// A picture file's bytes; nothing when it cannot be read (it is then shown
// as a picture that could not be loaded, never as a failure of the window).
std::optional<std::vector<std::uint8_t>> ReadPicture(const std::string& path);

// A picture's size in layout units, once it is shown.
struct PictureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Puts picture `index` at `place` and loads it; its size, or nothing when
// it cannot be shown.
using ShowPicture =
    std::function<std::optional<PictureSize>(std::size_t index, const PicturePlace& place)>;

// The row of `count` pictures, shown one after another. `complete` is false
// when one could not be shown: the row stops there, its content what was
// laid out up to that picture's place.
struct PictureRow {
  bool complete = false;
  std::int32_t contentWidth = 0;
  std::int32_t contentHeight = 0;
};
PictureRow LayOutPictures(std::size_t count, const ShowPicture& show);

}  // namespace dideroz

#endif  // DIDEROZ_UI_VIEWER_WINDOW_H_
