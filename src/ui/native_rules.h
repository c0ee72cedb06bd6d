// Small rules of the native windows that need no window to be checked: the
// About box's search for the system information tool through the registry,
// the cut of a registry text, where the Open dialog starts, and the
// viewer's 16-bit scroll bars.
#ifndef DIDEROZ_UI_NATIVE_RULES_H_
#define DIDEROZ_UI_NATIVE_RULES_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/window_tables.h"
#include "viewer/viewer_layout.h"

namespace dideroz {

inline constexpr const char* kMsInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr const char* kMsInfoValue = "PATH";
inline constexpr const char* kSharedToolsKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr const char* kSharedToolsValue = "MSINFO";

// Reads a text value below HKEY_LOCAL_MACHINE: nothing when the key or the
// value cannot be read.
using RegistryText = std::function<std::optional<std::string>(const std::string& key,
                                                              const std::string& value)>;
// True when a directory search for the path finds a file.
using FileFound = std::function<bool(const std::string& path)>;

// The system information tool: the MSINFO key's PATH as it stands (no test
// that the file exists), else the Shared Tools Location's MSINFO folder with
// "\MSINFO32.EXE" when that file is found; nothing otherwise.
std::optional<std::string> FindSysInfoTool(const RegistryText& registry, const FileFound& found);

// A registry text as queried into a buffer, cut to the reported size in
// bytes (of UTF-16, two to a character), without its final zero character.
std::wstring CutRegistryText(const std::wstring& buffer, std::size_t reportedBytes);

// Where the Open dialog starts for the path in the path box: the folder of
// that file when the path names one ("C:\a\b.ace" gives "C:\a"), else
// nothing (the dialog's own choice).
std::string OpenDialogStartFolder(const std::string& pathBoxText);

// A scroll bar of 16-bit range for a scroll range of 0 down to `limit`
// layout units, which may be longer than 16 bits allow: its positions run
// from 0 to `maximum`, each standing for an equal share of the range, so the
// two ends of the bar still show the two ends of the row.
struct Bar16 {
  int maximum = 1;
  int smallChange = 1;
  int largeChange = 1;
};
inline constexpr int kBar16Limit = 32767;
Bar16 ScrollBar16(const BarLayout& bar);
// The scrolled area's edge (0 or less, layout units) at a bar position.
std::int32_t OffsetAtPosition(int position, const BarLayout& bar, const Bar16& range);

}  // namespace dideroz

#endif  // DIDEROZ_UI_NATIVE_RULES_H_
