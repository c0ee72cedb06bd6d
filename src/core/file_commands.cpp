#include "core/file_commands.h"

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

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

namespace {

// What could not be done to a file, as its failure message says it.
constexpr const char* kNotZelopped = "could not be zelopped";
constexpr const char* kNotRead = "could not be read";

std::string Failure(const std::string& path, const char* what, const std::string& reason) {
  return "The file \"" + path + "\" " + what + ": " + reason;
}

std::string Failure(const std::string& path, const char* what, const FileError& error) {
  std::string text = Failure(path, what, error.reason());
  // The failing file may be a temporary one; name it too so the reason makes sense.
  if (error.path() != path) text += " (" + error.path() + ")";
  return text;
}

// Runs `work` on `path`; a failure is told as a critical message naming the
// file and saying `what` could not be done, and `failed` is returned
// instead. An allocation that fails unwinds the work first, which frees
// what it held, so the message itself finds the memory it needs.
template <typename Result, typename Work>
Result Reporting(const std::string& path, Messenger& messenger, Result failed, Work work,
                 const char* what = kNotZelopped) {
  try {
    return work();
  } catch (const FileError& error) {
    ShowOk(messenger, Failure(path, what, error), Icon::Critical);
  } catch (const std::exception&) {
    // Memory, or nothing else that is expected (a thread the system cannot
    // start is made up for); whatever it is, it ends this file and not the
    // program.
    ShowOk(messenger, Failure(path, what, FailureReason(std::current_exception(), path)), Icon::Critical);
  }
  return failed;
}

// Runs the probe on `path`: true when the file can be rebuilt. A refused
// file is answered with `refusalText` (critical); a file the probe could not
// read with a critical message naming it, saying `what` could not be done.
bool Probed(const std::string& path, const Settings& settings, const std::string& refusalText,
            Messenger& messenger, const char* what) {
  return Reporting(path, messenger, false, [&] {
    std::int16_t code = 0;
    const bool accepted = ProbeAceFile(path, code, settings.AddMipsTo1024s);
    if (!accepted) ShowOk(messenger, refusalText, Icon::Critical);
    return accepted;
  }, what);
}

}  // namespace

std::string FailureText(const std::string& path, const std::string& reason) {
  return Failure(path, kNotZelopped, reason);
}

std::optional<ProbedTexture> ProbeForRebuildOrReport(const std::string& path,
                                                     const Settings& settings,
                                                     const std::string& refusalText,
                                                     Messenger& messenger) {
  return Reporting(path, messenger, std::optional<ProbedTexture>(), [&] {
    ProbedTexture probed = ProbeForRebuild(path, settings.AddMipsTo1024s);
    if (!probed.accepted) {
      ShowOk(messenger, refusalText, Icon::Critical);
      return std::optional<ProbedTexture>();
    }
    return std::optional<ProbedTexture>(std::move(probed));
  });
}

std::optional<FileAccess> CheckAccessOrReport(const std::string& path, const Settings& settings,
                                              Messenger& messenger) {
  return Reporting(path, messenger, std::optional<FileAccess>(), [&] {
    return std::optional<FileAccess>(CheckFileAccess(path, messenger, settings.SuppressMessages));
  });
}

namespace {

const char* WhatFails(FileCommand command) {
  return command == FileCommand::ViewMips ? kNotRead : kNotZelopped;
}

// The checks of PassFileChecks, which may throw.
bool FileChecks(const std::string& path, FileCommand command, const Settings& settings,
                Messenger& messenger) {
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
  // The viewer only reads the texture: "could not be zelopped" would say
  // more than happened.
  return Probed(path, settings, RefusalText(command), messenger, WhatFails(command));
}

}  // namespace

bool PassFileChecks(const std::string& path, FileCommand command,
                    const Settings& settings, Messenger& messenger) {
  return Reporting(path, messenger, false, [&] {
    return FileChecks(path, command, settings, messenger);
  }, WhatFails(command));
}

bool RebuildAndReport(const std::string& path, const RebuildOptions& options,
                      Messenger& messenger) {
  return Reporting(path, messenger, false, [&] {
    if (DiderOz(path, options, messenger)) return true;
    ShowOk(messenger, RebuildFailedText(path), Icon::Critical);
    return false;
  });
}

bool RebuildAndReport(const std::string& path, const RebuildOptions& options,
                      Messenger& messenger, ProbedTexture&& probed) {
  return Reporting(path, messenger, false, [&] {
    if (DiderOz(path, options, messenger, std::move(probed))) return true;
    ShowOk(messenger, RebuildFailedText(path), Icon::Critical);
    return false;
  });
}

bool RunRebuildCommand(const std::string& path, FileCommand command,
                       const RebuildOptions& options, const Settings& settings,
                       Messenger& messenger) {
  return Reporting(path, messenger, false, [&] {
    if (!PassFileChecks(path, command, settings, messenger)) return false;
    if (!RebuildAndReport(path, options, messenger)) return false;
    if (command == FileCommand::Zelop) ShowOk(messenger, kDoneText, Icon::None);
    return true;
  });
}

}  // namespace dideroz
