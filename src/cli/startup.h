// What the start of the process decides before any window exists: whether
// there is a display, and the whole run when there is none.
#ifndef DIDEROZ_CLI_STARTUP_H_
#define DIDEROZ_CLI_STARTUP_H_

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace dideroz {

// The one line an interactive start prints when it has nowhere to show the
// window; the process then ends with status 1.
inline constexpr const char* kNoDisplayText =
    "dideroz: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset "
    "or cannot be reached); give a texture's path to rebuild it from the command line.";

// Where the described command line's messages go.
enum class MessageRoad {
  Terminal,  // lines on the terminal, questions asked there
  Boxes,     // message boxes (the windows' part; on Windows the system's own)
};

// A process started from a terminal (standard input or standard error is
// one; on Windows, a console it could attach to) answers there; one started
// from a desktop (a display and no terminal) answers in boxes; with
// neither, there is nobody to show a box to, so the terminal road writes to
// whatever the output is. The value of DIDEROZ_MESSAGES, "terminal" or
// "boxes", overrides the choice; any other value is ignored.
MessageRoad ChooseMessageRoad(bool hasTerminal, bool hasDisplay,
                              const std::optional<std::string>& override);
// The same for this process on POSIX (Windows asks its console and its
// desktop: main_windows.cpp).
MessageRoad ChooseMessageRoad();

// The desktop's way in: "--open", alone or followed by one path, asks for
// the main window with that path in its path box, and nothing rebuilt until
// the user says so. Returns that path ("" for "--open" alone), or nothing
// for any other command line, which is the described one (a texture that is
// literally named "--open" is reached there as "./--open").
inline constexpr const char* kOpenOption = "--open";
std::optional<std::string> PathToOpen(const std::vector<std::string>& tokens);

// True when either variable is set and not empty.
bool HasDisplay(const std::optional<std::string>& display,
                const std::optional<std::string>& waylandDisplay);
// The same for this process's environment.
bool HasDisplay();

// A whole run on the terminal: the command line's messages become lines on
// `out` and `err`, a question is read from `in` when `inIsTerminal`. An
// empty command line, or one that asks to open a texture in the window,
// cannot start the window here: kNoDisplayText on `err` and status 1, and
// no file is touched. Returns the exit status.
int RunOnTerminal(const std::vector<std::string>& tokens, Settings& settings,
                  std::istream& in, std::ostream& out, std::ostream& err,
                  bool inIsTerminal);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_STARTUP_H_
