// The windows and their message boxes live in a second executable, so that
// this one links no windowing library: the command line and the terminal
// roads start quickly and small, and the windowing system is loaded only
// when a window or a box is to be shown.
#ifndef DIDEROZ_CLI_WINDOWS_PART_H_
#define DIDEROZ_CLI_WINDOWS_PART_H_

#include <optional>
#include <string>
#include <vector>

namespace dideroz {

// The windows' executable: beside this program (the build tree) or in its
// library folder once installed, found from this program's own path only,
// never from the command line, PATH or the environment. Nothing when this
// build has no windows or the executable is not there.
std::optional<std::string> WindowsExecutable();

// Hands the run over to the windows' executable with the same arguments:
// none opens the main window, a texture's path and options run the
// described command line with message boxes. Returns only when that could
// not be done, with the reason.
std::string HandOverToWindows(const std::vector<std::string>& arguments);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_WINDOWS_PART_H_
