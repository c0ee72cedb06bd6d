#include "cli/startup.h"

#include <ostream>

#include "cli/command_line.h"
#include "cli/terminal_messenger.h"
#include "core/platform.h"

namespace dideroz {

bool HasDisplay(const std::optional<std::string>& display,
                const std::optional<std::string>& waylandDisplay) {
  return (display && !display->empty()) || (waylandDisplay && !waylandDisplay->empty());
}

bool HasDisplay() {
  return HasDisplay(EnvironmentValue("DISPLAY"), EnvironmentValue("WAYLAND_DISPLAY"));
}

int RunOnTerminal(const std::vector<std::string>& tokens, Settings& settings,
                  std::istream& in, std::ostream& out, std::ostream& err,
                  bool inIsTerminal) {
  TerminalMessenger messenger(in, out, err, inIsTerminal);
  if (const std::optional<int> status = ProcessCommandLine(tokens, settings, messenger)) {
    return *status;
  }
  err << kNoDisplayText << '\n';
  return 1;
}

}  // namespace dideroz
