// The mip viewer's pipeline: every mip level's alpha channel (or mask) as a
// grey picture the size of the top level, written as bitmaps "gbx0.bmp",
// "gbx1.bmp", ... into the bitmap folder, then shown side by side in a
// viewer window. No Qt here: the window is reached through a seam.
#ifndef DIDEROZ_VIEWER_VIEWER_PIPELINE_H_
#define DIDEROZ_VIEWER_VIEWER_PIPELINE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ace_image.h"
#include "core/messages.h"

namespace dideroz {

// Opens a viewer window on the bitmap list (level 0 first) with the .ace
// file's path as its caption text.
using ViewerOpener = std::function<void(const std::vector<std::string>& BMPfilenames,
                                        const std::string& strCaption)>;

inline constexpr const char* kNoAlphaMessage = "This file does not have an alpha channel.";

// Loads the texture at `path`, writes one bitmap per level into the bitmap
// folder and calls `openViewer` with the list. A texture without alpha gets
// kNoAlphaMessage and nothing else. A file that cannot be read or a bitmap
// that cannot be written is reported through `messenger` and opens no window.
void ShowMipViewer(const std::string& path, Messenger& messenger,
                   const ViewerOpener& openViewer);
// The same with the bitmap folder given instead of found.
void ShowMipViewer(const std::string& path, Messenger& messenger,
                   const ViewerOpener& openViewer, const std::string& bitmapFolder);

// The bitmap folder from this process's environment (see the overload below),
// with SystemRoot from the environment and TempDirectory() as the fallback.
std::string BitmapFolder();
// The bitmap folder from environment entries (name, value as split at the
// first "="): the value of the first entry named "temp" in any letter case,
// cut at any further "=". When `systemRoot` is known, every "%systemroot%"
// in the value, in any letter case, is replaced by it; the rest of the value
// keeps its case. No such entry, or an empty value, gives `fallback`.
std::string BitmapFolder(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::optional<std::string>& systemRoot,
                         const std::string& fallback);

// The bitmap of level `level`: folder, separator, "gbx", the level in
// decimal, ".bmp".
std::string BitmapPath(const std::string& folder, std::int32_t level);

// The grey alpha view of one level, S x S with the level's channel count:
// channels 0 to 2 take the level's channel 3, each level pixel repeated as an
// F x F block where F = S / rows rounded half to even. S 0 on entry is set
// to the level's row count. A level without channel 3 gives black.
PixelArray ScaleAlphaView(const PixelArray& level, std::int32_t& S);

// `source` with every occurrence of `find` replaced, case-sensitive, left to
// right, never rescanning replaced text. An empty `find` changes nothing.
std::string ReplaceAll(const std::string& source, const std::string& find,
                       const std::string& replacement);

}  // namespace dideroz

#endif  // DIDEROZ_VIEWER_VIEWER_PIPELINE_H_
