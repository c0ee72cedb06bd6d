// The start of the process: the settings, then the command line. Options
// first make it the batch mode, which works on the terminal alone. An empty
// command line, or "--open" with a texture, opens the main window, and the
// described command line shows its messages in boxes when the program was
// started from a desktop: both are handed over to the windows' executable,
// so this one never loads the windowing system.
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/batch_mode.h"
#include "cli/batch_options.h"
#include "cli/command_line.h"
#include "cli/startup.h"
#include "cli/write_error_note.h"
#include "cli/windows_part.h"
#include "core/platform.h"
#include "core/settings.h"

int main(int argc, char** argv) {
  using namespace dideroz;
  // Before anything can be rebuilt: an interrupt removes what a rebuild in
  // progress has written so far, on every road of the process.
  InstallInterruptCleanup();
  ResetSettings();
  const std::vector<std::string> tokens = TokensFromArguments(argc, argv);

  // Options first: the batch mode, which never opens a window.
  if (IsBatchCommandLine(tokens)) {
    // A reader that goes away stops the run instead of killing it mid-rewrite.
    ReportClosedOutputAsError();
    return RunBatchCommandLine(tokens, BatchStreams{std::cout, std::cerr, StandardErrorIsTerminal(), &std::cin});
  }

  // The main window, empty or opened on a texture from the desktop.
  if (tokens.empty() || PathToOpen(tokens)) {
    if (!HasDisplay()) {
      std::cerr << kNoDisplayText << '\n';
      return kExitNotRebuilt;
    }
    const std::string reason = HandOverToWindows(tokens);
    std::cerr << "dideroz: cannot open the main window (" << reason
              << "); give a texture's path to rebuild it from the command line.\n";
    return kExitNotRebuilt;
  }

  if (ChooseMessageRoad() == MessageRoad::Boxes) {
    // Only returns when the windows cannot be started: the terminal road
    // still tells the user everything.
    HandOverToWindows(tokens);
  }
  // The texture is rebuilt before its message is written; a message that
  // cannot be written (a full disk under the output) still fails the run.
  WriteErrorNote outNote(std::cout.rdbuf());
  WriteErrorNote errNote(std::cerr.rdbuf());
  std::ostream out(&outNote);
  std::ostream err(&errNote);
  const int status = RunOnTerminal(tokens, ProcessSettings(), std::cin, out, err,
                                   StandardInputIsTerminal());
  out.flush();
  if (const int error = outNote.error() != 0 ? outNote.error() : errNote.error()) {
    std::cerr << "dideroz: write error: " << std::strerror(error) << '\n';
    return kExitNotRebuilt;
  }
  return status;
}
