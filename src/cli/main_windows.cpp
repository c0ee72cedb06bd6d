// The start of the process on Windows. Explorer starts it without a console
// when a texture is dropped on it or opened with it: the answers are message
// boxes. Started from a console, it answers there, as on a Linux terminal;
// options first make it the batch mode, which answers on the console only.
// An empty command line opens the main window.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_mode.h"
#include "cli/batch_options.h"
#include "cli/command_line.h"
#include "cli/dropped_items.h"
#include "cli/message_box_messenger.h"
#include "cli/startup.h"
#include "cli/windows_console.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/utf8_path.h"
#include "gui_win32/win_app.h"

namespace {

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(dideroz::PathFromUtf8(path), error);
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(dideroz::PathFromUtf8(path), error);
}

// The last line of a text that is not empty.
std::string LastLine(const std::string& text) {
  std::size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return {};
  const std::size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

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
    if (const std::optional<int> status = win32::RunWindows(options, messenger)) return *status;
    // No window could be made: the usage text tells what to do instead.
  }

  const ParentConsole console;
  // Options first: the batch mode, on the console alone. Its paths are split
  // by the same rule, without the single-file form's limit on their number.
  if (IsBatchCommandLine(tokens)) {
    const std::vector<std::string> batchTokens =
        TokenizeCommandLine(arguments, kBatchHighestTokenIndex);
    if (console.present() || StandardOutputConnected() || !HasDesktop()) {
      return RunBatchCommandLine(batchTokens,
                                 BatchStreams{std::cout, std::cerr, StandardErrorIsTerminal(), &std::cin});
    }
    // Started without a console (a shortcut, Explorer): what would have gone
    // to the console comes in a box: the errors, then the help or a short
    // run whole, or a long run's summary line.
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunBatchCommandLine(batchTokens, BatchStreams{out, err, false});
    constexpr std::size_t kLinesInABox = 40;
    const std::string printed = out.str();
    const std::size_t lines =
        static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n'));
    const std::string shown = lines <= kLinesInABox ? printed : LastLine(printed);
    std::string text = err.str();
    if (!shown.empty()) text += text.empty() ? shown : "\r\n" + shown;
    MessageBoxMessenger messenger;
    if (!text.empty()) {
      ShowOk(messenger, text, status == 0 ? Icon::Information : Icon::Exclamation);
    }
    return status;
  }
  const MessageRoad road =
      ChooseMessageRoad(console.present(), HasDesktop(), EnvironmentValue("DIDEROZ_MESSAGES"));
  if (road == MessageRoad::Boxes) {
    MessageBoxMessenger messenger;
    // Several textures dropped at once, or one folder (Explorer's drop and
    // "Send to" hand over paths alone).
    switch (ClassifyDrop(tokens, IsFile, IsFolder)) {
      case DropKind::Textures:
        return RebuildDroppedTextures(tokens, ProcessSettings(), messenger);
      case DropKind::Folder: {
        RebuildOptions options;
        if (const std::optional<int> status = win32::RunWindows(options, messenger, tokens.front())) {
          return *status;
        }
        break;
      }
      case DropKind::None:
        break;
    }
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
