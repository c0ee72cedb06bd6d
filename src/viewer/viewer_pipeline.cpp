#include "viewer/viewer_pipeline.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>

#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/file_commands.h"
#include "core/file_error.h"
#include "core/platform.h"
#include "viewer/bmp_image.h"

namespace dideroz {

namespace {

constexpr std::int32_t kAlphaChannel = 3;
constexpr const char* kSystemRootMarker = "%systemroot%";

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) {
    return static_cast<char>(std::tolower(ch));
  });
  return text;
}

// `source` with every place where `find` occurs in `searched` replaced;
// `searched` is `source` itself or a same-length copy of it in another
// letter case, so the places found in one are the places in the other.
std::string ReplaceFound(const std::string& source, const std::string& searched,
                         const std::string& find, const std::string& replacement) {
  if (find.empty()) return source;  // an empty text would be found forever
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = searched.find(find); at != std::string::npos;
       at = searched.find(find, from)) {
    result.append(source, from, at - from);
    result += replacement;
    from = at + find.size();
  }
  result.append(source, from, std::string::npos);
  return result;
}

// Replaces every "%systemroot%" in any letter case and leaves the rest of the
// folder as it was: file names are case-sensitive here, so lower-casing the
// whole folder could point it somewhere else.
std::string ReplaceSystemRoot(const std::string& folder, const std::string& systemRoot) {
  return ReplaceFound(folder, Lowered(folder), kSystemRootMarker, systemRoot);
}

Message Failure(std::string text) {
  return Message{std::move(text), Icon::Critical, Buttons::Ok, Answer::Ok};
}

}  // namespace

std::string ReplaceAll(const std::string& source, const std::string& find,
                       const std::string& replacement) {
  return ReplaceFound(source, source, find, replacement);
}

std::string BitmapFolder(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::optional<std::string>& systemRoot,
                         const std::string& fallback) {
  for (const auto& [name, value] : entries) {
    if (Lowered(name) != "temp") continue;
    // Only the text up to a further "=" counts.
    std::string folder = value.substr(0, value.find('='));
    if (folder.empty()) break;  // a folder of "" would mean the root
    return systemRoot ? ReplaceSystemRoot(folder, *systemRoot) : folder;
  }
  return fallback;
}

std::string BitmapFolder() {
  return BitmapFolder(EnvironmentEntries(), EnvironmentValue("SystemRoot"), TempDirectory());
}

std::string BitmapPath(const std::string& folder, std::int32_t level) {
  return folder + kPathSeparator + "gbx" + std::to_string(level) + ".bmp";
}

PixelArray ScaleAlphaView(const PixelArray& level, std::int32_t& S) {
  const std::int32_t rows = level.rows();
  const std::int32_t columns = level.columns();
  if (S == 0) S = rows;
  if (S <= 0) return PixelArray(0, 0, level.channels());

  PixelArray view(S, S, level.channels());
  if (rows == 0 || columns == 0 || level.channels() <= kAlphaChannel) return view;

  // At least 1, so a level larger than S cannot stall the block walk.
  const std::int32_t factor = static_cast<std::int32_t>(std::max<std::int64_t>(
      1, RoundHalfEven(static_cast<double>(S) / static_cast<double>(rows))));
  const std::size_t channels = static_cast<std::size_t>(level.channels());

  // Blocks are cut at the view's edge and the source place is held inside
  // the level, so a side that S does not divide stays within both arrays.
  for (std::int32_t b = 0; b < S; b += factor) {
    const std::int32_t sourceRow = std::min(b / factor, rows - 1);
    std::uint8_t* first = view.data() + view.Index(b, 0, 0);
    for (std::int32_t c = 0; c < S; ++c) {
      const std::int32_t sourceColumn = std::min(c / factor, columns - 1);
      const std::uint8_t alpha = level.at(sourceRow, sourceColumn, kAlphaChannel);
      std::uint8_t* out = first + static_cast<std::size_t>(c) * channels;
      out[0] = alpha;
      out[1] = alpha;
      out[2] = alpha;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(S) * channels;
    for (std::int32_t i = 1; i < factor && b + i < S; ++i) {
      std::copy_n(first, rowBytes, first + static_cast<std::size_t>(i) * rowBytes);
    }
  }
  return view;
}

void ShowMipViewer(const std::string& path, Messenger& messenger,
                   const ViewerOpener& openViewer, const std::string& bitmapFolder) {
  std::vector<std::string> bitmaps;
  try {
    AceFile texture(messenger);
    texture.LoadFile(path);
    if (texture.AlphaType() == kAlphaNone) {
      ShowOk(messenger, kNoAlphaMessage, Icon::Information);
      return;
    }
    BMPImage bitmap;
    const std::int16_t last = static_cast<std::int16_t>(texture.NumMips() - 1);
    for (std::int16_t m = 0; m <= last; ++m) {
      std::optional<PixelArray> levelPixels = texture.Data(m);
      if (!levelPixels) break;
      std::int32_t side = texture.MipLevel(0).Height();
      bitmap.Receive(ScaleAlphaView(*levelPixels, side));
      bitmaps.push_back(BitmapPath(bitmapFolder, m));
      bitmap.WriteFile(bitmaps.back());
    }
  } catch (const FileError& error) {
    messenger.Show(Failure("The mip viewer could not use the file\n" + error.path() +
                           "\n" + error.reason()));
    return;
  } catch (const std::length_error&) {
    messenger.Show(Failure("This texture is too large for the mip viewer."));
    return;
  } catch (const std::bad_alloc&) {
    messenger.Show(Failure("The mip viewer could not use the file\n" + path + "\n" + kNotEnoughMemory));
    return;
  }
  try {
    if (openViewer) openViewer(bitmaps, path);
  } catch (const std::bad_alloc&) {
    // A window for pictures the size of the top level, one per level, may
    // not fit either; the bitmaps are written and the program goes on.
    messenger.Show(Failure("The mip viewer could not use the file\n" + path + "\n" + kNotEnoughMemory));
  }
}

void ShowMipViewer(const std::string& path, Messenger& messenger,
                   const ViewerOpener& openViewer) {
  ShowMipViewer(path, messenger, openViewer, BitmapFolder());
}

}  // namespace dideroz
