// The single-file commands of the main window without the window: the three
// file checks, the rebuild and every message they show. The window only
// reads its path box and calls these; tests call them directly.
#ifndef DIDEROZ_CORE_FILE_COMMANDS_H_
#define DIDEROZ_CORE_FILE_COMMANDS_H_

#include <optional>
#include <string>

#include "core/failure_reason.h"
#include "core/file_error.h"
#include "core/probe.h"
#include "core/rebuild.h"
#include "core/messages.h"
#include "core/settings.h"

namespace dideroz {

// The commands that work on the path in the main window's path box.
enum class FileCommand {
  Zelop,         // the DiderOz! button and File > Zelop
  ZelopAndExit,  // File > Zelop and Exit
  ViewMips,      // the hidden Command2 button
};

// The messages of the single-file road.
std::string DoesNotExistText(const std::string& path);
std::string RefusalText(FileCommand command);
// A rebuild that left the file as it was (failed load or compression).
std::string RebuildFailedText(const std::string& path);
// Any other failure while `path` was being rebuilt, for `reason`.
std::string FailureText(const std::string& path, const std::string& reason);

inline constexpr const char* kNoFileText = "You must specify a file";
inline constexpr const char* kDoneText = "Done!";

// Every function below tells a failure of the file services or of memory as
// a critical message naming the file and the reason, and throws nothing.

// CheckFileAccess; a read-only mark that cannot be cleared is shown as a
// critical message naming the file and the reason, and gives nothing.
std::optional<FileAccess> CheckAccessOrReport(const std::string& path, const Settings& settings,
                                              Messenger& messenger);

// Runs the probe on a file that is rebuilt next: the probe's bytes of an
// accepted file for RebuildAndReport, so the file is read and inflated
// once. A refused file is answered with `refusalText` (critical), a file
// the probe could not read with a critical message naming it and the
// system's reason; both give nothing.
std::optional<ProbedTexture> ProbeForRebuildOrReport(const std::string& path,
                                                     const Settings& settings,
                                                     const std::string& refusalText,
                                                     Messenger& messenger);

// The three checks every file command starts with: a path was given, the
// file exists (a read-only file is cleared of its mark when the user
// agrees), and the probe accepts it. Shows the command's message and
// returns false at the first check that fails; after a No at the read-only
// prompt nothing more is shown.
bool PassFileChecks(const std::string& path, FileCommand command,
                    const Settings& settings, Messenger& messenger);

// Rebuilds `path` and reports a failure: a critical message naming the file
// (and the system's reason when a file service failed, "not enough memory"
// when an allocation failed). True when the file was replaced. Never throws.
bool RebuildAndReport(const std::string& path, const RebuildOptions& options,
                      Messenger& messenger);
// The same from what ProbeForRebuildOrReport read.
bool RebuildAndReport(const std::string& path, const RebuildOptions& options,
                      Messenger& messenger, ProbedTexture&& probed);

// Zelop or Zelop and Exit: the checks, the rebuild and, for Zelop, "Done!"
// once the file was replaced. True when it was; Zelop and Exit closes the
// window only then.
bool RunRebuildCommand(const std::string& path, FileCommand command,
                       const RebuildOptions& options, const Settings& settings,
                       Messenger& messenger);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_FILE_COMMANDS_H_
