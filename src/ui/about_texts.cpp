/*
 * Builds the texts of the About box from the program's title and version, and looks through a
 * colon-separated search path for a system information tool to start.
 */
#include "ui/about_texts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/messages.h"
#include "core/version.h"

namespace dideroz {

namespace {

// Follows symbolic links. A missing or unreadable path gives false instead of an exception, and
// one execute bit of any class is enough: mode 0755 passes, 0644 does not.
bool IsExecutableFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  const fs::perms anyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & anyExec) != fs::perms::none;
}

}  // namespace

ProgramVersion Version() {
  return ProgramVersion{kVersionMajor, kVersionMinor, kVersionPatch};
}

std::string AboutCaption() { return std::string("About ") + kAppTitle; }

std::string TitleLine() {
  const ProgramVersion version = Version();
  return std::string(kAppTitle) + " Version " + std::to_string(version.major) + "." +
         std::to_string(version.minor) + "." + std::to_string(version.revision);
}

std::string DescriptionText() {
  return std::string(kAppTitle) +
         " is a utility for generating proper mip levels for Kuju .ace format image files.  "
         "DiderOz currently accepts 24-bit color, no alpha (888-0), 24-bit color, 1-bit alpha "
         "(trans) (888-1) and 24-bit color, 8-bit alpha (888-8) .ace files.  "
         "ZLib compression is supported through the use of ZLib.dll.\r\n"
         "For more information, see dideroz.txt.";
}

std::string MailLink() {
  return std::string("mailto:") + ContactAddress + "?subject=" + TitleLine();
}

// The order is the order of preference. The list is built on the first call and lives until the
// program ends, so the reference stays valid.
const std::vector<std::string>& SystemInfoTools() {
  static const std::vector<std::string> tools = {
      "kinfocenter", "hardinfo2", "hardinfo", "gnome-system-monitor", "lshw-gtk",
  };
  return tools;
}

std::optional<std::string> FindSystemInfoTool(const std::string& searchPath) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  // The last entry has no colon after it, so the end of the string stands in. With "/usr/bin:bin"
  // the colon at 8 yields "/usr/bin"; "bin" ends at 12 and is skipped as relative, and start
  // becomes 13, which ends the loop.
  while (start <= searchPath.size()) {
    const std::size_t colon = std::min(searchPath.find(':', start), searchPath.size());
    // Empty and relative entries name folders below wherever the user stands;
    // a tool planted there must not start, so only absolute folders count.
    if (colon > start && searchPath[start] == '/') folders.push_back(searchPath.substr(start, colon - start));
    start = colon + 1;
  }
  // Tools form the outer loop, so preference beats folder order: kinfocenter in the last folder
  // wins over hardinfo in the first.
  for (const std::string& tool : SystemInfoTools()) {
    for (const std::string& folder : folders) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / tool;
      if (IsExecutableFile(candidate)) return candidate.string();
    }
  }
  return std::nullopt;
}

}  // namespace dideroz
