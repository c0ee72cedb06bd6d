/*
 * Looks for the second executable beside the running one, then in a folder joined to that path,
 * and replaces the process with the first found; without both build macros nothing is found and
 * only the reason comes back.
 */
#include "cli/windows_part.h"

#include <filesystem>
#include <system_error>

#include "core/platform.h"

namespace dideroz {

#if defined(DIDEROZ_WINDOWS_PROGRAM) && defined(DIDEROZ_WINDOWS_FROM_BIN)
namespace {

bool IsProgramFile(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload turns a missing or unreadable path into false instead of an exception,
  // so the search goes on.
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace
#endif

std::optional<std::string> WindowsExecutable() {
#if defined(DIDEROZ_WINDOWS_PROGRAM) && defined(DIDEROZ_WINDOWS_FROM_BIN)
  const std::optional<std::string> own = OwnExecutablePath();
  if (!own) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(*own).parent_path();
  // The build tree keeps both programs in one folder; an installed program
  // finds the windows in its library folder.
  for (const std::filesystem::path& candidate :
       {folder / DIDEROZ_WINDOWS_PROGRAM,
        folder / DIDEROZ_WINDOWS_FROM_BIN / DIDEROZ_WINDOWS_PROGRAM}) {
    // Folds "/a/bin/../lib" to "/a/lib" as text; symbolic links are not resolved.
    if (IsProgramFile(candidate)) return candidate.lexically_normal().string();
  }
#endif
  return std::nullopt;
}

std::string HandOverToWindows(const std::vector<std::string>& arguments) {
  const std::optional<std::string> program = WindowsExecutable();
  if (!program) return "this build has no windows";
  return ReplaceProcessWith(*program, arguments);
}

}  // namespace dideroz
