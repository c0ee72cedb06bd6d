/*
 * Picks where messages go and carries out a run that has no window. The choices are split into
 * functions that take plain values and overloads that read the environment and the terminal state.
 * RunOnTerminal turns away a request to open the window before the command line is processed, and
 * gives the same refusal when processing yields no status.
 */
#include "cli/startup.h"

#include <ostream>

#include "cli/command_line.h"
#include "cli/terminal_messenger.h"
#include "core/platform.h"

namespace dideroz {

std::optional<std::string> PathToOpen(const std::vector<std::string>& tokens) {
  // "--open a b" has three tokens and so counts as an ordinary command line.
  if (tokens.empty() || tokens[0] != kOpenOption || tokens.size() > 2) return std::nullopt;
  return tokens.size() == 2 ? tokens[1] : std::string();
}

bool HasDisplay(const std::optional<std::string>& display,
                const std::optional<std::string>& waylandDisplay) {
  return (display && !display->empty()) || (waylandDisplay && !waylandDisplay->empty());
}

bool HasDisplay() {
  return HasDisplay(EnvironmentValue("DISPLAY"), EnvironmentValue("WAYLAND_DISPLAY"));
}

MessageRoad ChooseMessageRoad(bool hasTerminal, bool hasDisplay,
                              const std::optional<std::string>& override) {
  // An unset optional compares unequal to the text, so it needs no check.
  if (override == "terminal") return MessageRoad::Terminal;
  if (override == "boxes") return MessageRoad::Boxes;
  return hasDisplay && !hasTerminal ? MessageRoad::Boxes : MessageRoad::Terminal;
}

MessageRoad ChooseMessageRoad() {
  return ChooseMessageRoad(StandardInputIsTerminal() || StandardErrorIsTerminal(), HasDisplay(),
                           EnvironmentValue("DIDEROZ_MESSAGES"));
}

int RunOnTerminal(const std::vector<std::string>& tokens, Settings& settings,
                  std::istream& in, std::ostream& out, std::ostream& err,
                  bool inIsTerminal) {
  TerminalMessenger messenger(in, out, err, inIsTerminal);
  // Tests for presence, not content: "--open" alone gives an empty path and still ends here.
  if (PathToOpen(tokens)) {
    err << kNoDisplayText << '\n';
    return 1;
  }
  if (const std::optional<int> status = ProcessCommandLine(tokens, settings, messenger)) {
    if (*status == kExitUsage) {
      if (const std::optional<std::string> hint = UsageHint(tokens)) err << *hint << '\n';
    }
    return *status;
  }
  err << kNoDisplayText << '\n';
  return 1;
}

}  // namespace dideroz
