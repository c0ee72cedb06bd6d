/*
 * Lays out pictures one by one as the caller shows them, and turns a failed read into an empty
 * result.
 */
#include "ui/viewer_window.h"

#include <new>

#include "core/file_error.h"
#include "core/file_services.h"

namespace dideroz {

std::string ViewerCaption(const std::string& caption) {
  return caption.empty() ? std::string("Glimmerbox") : "Glimmerbox - " + caption;
}

std::optional<std::vector<std::uint8_t>> ReadPicture(const std::string& path) {
  try {
    return ReadWholeFile(path);
  } catch (const FileError&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    // A file too large for memory counts as unreadable too.
    return std::nullopt;
  }
}

PictureRow LayOutPictures(std::size_t count, const ShowPicture& show) {
  RowBuilder row;
  for (std::size_t i = 0; i < count; ++i) {
    // The place is needed before the size is known, so each picture is shown first and added to
    // the row afterwards.
    const PicturePlace place = row.Next();
    const std::optional<PictureSize> size = show(i, place);
    if (!size) return PictureRow{false, row.contentWidth(), row.contentHeight()};
    row.Add(size->width, size->height);
  }
  const RowLayout layout = row.Finish();
  return PictureRow{true, layout.contentWidth, layout.contentHeight};
}

}  // namespace dideroz
