#include "core/file_commands.h"

#include <cstdint>

#include "core/rebuild.h"
#include "core/probe.h"

namespace dideroz {

std::string DoesNotExistText(const std::string& path) {
  return "The file \"" + path + "\" does not exist.  Please check the filename.";
}

std::string RefusalText(FileCommand command) {
  if (command == FileCommand::ZelopAndExit) {
    return "This file cannot be processed. DiderOz can only process uncompressed "
           "24-bit (no alpha) and 32-bit (8-bit alpha) Kuju .ACE formats.";
  }
  return "This file cannot be processed. DiderOz can only process 24-bit, no alpha, "
         "24-bit, 1-bit alpha (trans), and 32-bit (8-bit alpha) Kuju .ace image file "
         "formats.";
}

std::string RebuildFailedText(const std::string& path) {
  return "The file \"" + path + "\" could not be zelopped; it was left unchanged.";
}

std::string FileFailureText(const std::string& path, const FileError& error) {
  std::string text = "The file \"" + path + "\" could not be zelopped: " + error.reason();
  // The failing file may be a temporary one; name it too so the reason makes sense.
  if (error.path() != path) text += " (" + error.path() + ")";
  return text;
}

bool ProbeAccepts(const std::string& path, const Settings& settings,
                  const std::string& refusalText, Messenger& messenger) {
  std::int16_t code = 0;
  bool accepted = false;
  try {
    accepted = ProbeAceFile(path, code, settings.AddMipsTo1024s);
  } catch (const FileError& error) {
    ShowOk(messenger, FileFailureText(path, error), Icon::Critical);
    return false;
  }
  if (!accepted) ShowOk(messenger, refusalText, Icon::Critical);
  return accepted;
}

std::optional<FileAccess> CheckAccessOrReport(const std::string& path, const Settings& settings,
                                              Messenger& messenger) {
  try {
    return CheckFileAccess(path, messenger, settings.SuppressMessages);
  } catch (const FileError& error) {
    ShowOk(messenger, FileFailureText(path, error), Icon::Critical);
    return std::nullopt;
  }
}

bool PassFileChecks(const std::string& path, FileCommand command,
                    const Settings& settings, Messenger& messenger) {
  if (path.empty()) {
    ShowOk(messenger, kNoFileText, Icon::Exclamation);
    return false;
  }
  const std::optional<FileAccess> access = CheckAccessOrReport(path, settings, messenger);
  if (!access) return false;
  switch (*access) {
    case FileAccess::Ok:
      break;
    case FileAccess::Missing:
      if (!settings.SuppressMessages) {
        ShowOk(messenger, DoesNotExistText(path), Icon::Critical);
      }
      return false;
    case FileAccess::Declined:
      return false;
  }
  return ProbeAccepts(path, settings, RefusalText(command), messenger);
}

bool RebuildAndReport(const std::string& path, const RebuildOptions& options,
                      Messenger& messenger) {
  try {
    if (DiderOz(path, options, messenger)) return true;
    ShowOk(messenger, RebuildFailedText(path), Icon::Critical);
  } catch (const FileError& error) {
    ShowOk(messenger, FileFailureText(path, error), Icon::Critical);
  }
  return false;
}

bool RunRebuildCommand(const std::string& path, FileCommand command,
                       const RebuildOptions& options, const Settings& settings,
                       Messenger& messenger) {
  if (!PassFileChecks(path, command, settings, messenger)) return false;
  if (!RebuildAndReport(path, options, messenger)) return false;
  if (command == FileCommand::Zelop) ShowOk(messenger, kDoneText, Icon::None);
  return true;
}

}  // namespace dideroz
