// The start of the process on Windows. Explorer starts it without a console
// when a texture is dropped on it or opened with it: the answers are message
// boxes. Started from a console, it answers there, as on a Linux terminal;
// options first make it the batch mode, which answers on the console only.
// An empty command line opens the main window.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_mode.h"
#include "cli/batch_options.h"
#include "cli/command_line.h"
#include "cli/message_box_messenger.h"
#include "cli/startup.h"
#include "cli/windows_console.h"
#include "core/platform.h"
#include "core/settings.h"
#include "gui_win32/win_app.h"

int main() {
  using namespace dideroz;
  // Before anything can be rebuilt: an interrupt from the console removes
  // what a rebuild in progress has written so far.
  InstallInterruptCleanup();
  ResetSettings();
  // The command line as the system hands it over, tokenised by the
  // program's own rule, not the C runtime's: quotes inside a path and
  // backslashes before a quote mean here what they always meant.
  const std::string line = RawCommandLine();
  const std::string_view arguments = ArgumentsAfterProgramName(line);
  const std::vector<std::string> tokens = TokenizeCommandLine(arguments, kHighestTokenIndex);

  // No texture named: the windows, whichever way the program was started,
  // as long as there is a desktop to show them on.
  if (tokens.empty() && HasDesktop()) {
    MessageBoxMessenger messenger;
    RebuildOptions options;
    return win32::RunWindows(options, messenger);
  }

  const ParentConsole console;
  // Options first: the batch mode, on the console alone. Its paths are split
  // by the same rule, without the single-file form's limit on their number.
  if (IsBatchCommandLine(tokens)) {
    return RunBatchCommandLine(TokenizeCommandLine(arguments, kBatchHighestTokenIndex),
                               BatchStreams{std::cout, std::cerr, StandardErrorIsTerminal()});
  }
  const MessageRoad road =
      ChooseMessageRoad(console.present(), HasDesktop(), EnvironmentValue("DIDEROZ_MESSAGES"));
  if (road == MessageRoad::Boxes) {
    MessageBoxMessenger messenger;
    if (const std::optional<int> status = ProcessCommandLine(tokens, ProcessSettings(), messenger)) {
      return *status;
    }
    ShowOk(messenger, UsageText(), Icon::Information);
    return kExitNotRebuilt;
  }
  if (tokens.empty()) {
    std::cerr << UsageText() << '\n';
    return kExitNotRebuilt;
  }
  return RunOnTerminal(tokens, ProcessSettings(), std::cin, std::cout, std::cerr,
                       StandardInputIsTerminal());
}
