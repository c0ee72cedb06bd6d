#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <new>
#include <utility>

#include "core/file_commands.h"
#include "core/rebuild.h"
#include "core/utf8_path.h"

namespace dideroz {

namespace {

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return text;
}

std::string RefusalOnCommandLine(const std::string& path) {
  return "The file \"" + path + "\" cannot be zelopped.";
}

// `text` as a shell word that can be typed back as it is.
std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("._/-+:,@%=").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return text;
#ifdef _WIN32
  // cmd and PowerShell both take a path between double quotes, which no
  // Windows file name holds.
  return "\"" + text + "\"";
#else
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
#endif
}

}  // namespace

std::optional<std::string> UsageHint(const std::vector<std::string>& tokens) {
  if (tokens.empty()) return std::nullopt;
  const std::string& path = tokens[0];
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
  if (std::filesystem::is_directory(status)) {
    return "dideroz: " + path + " is a folder; dideroz -r " + ShellWord(path) +
           " rebuilds the textures in it (dideroz --help)";
  }
  if (!path.empty() && status.type() == std::filesystem::file_type::not_found) {
    return "dideroz: " + path + " does not exist; dideroz FILE [/s] [/u] [/t] rebuilds one texture (dideroz --help)";
  }
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string option = LowerCase(tokens[i]);
    if (option != "/s" && option != "/u" && option != "/t") {
      return "dideroz: " + tokens[i] + " is none of /s, /u and /t; put the options of the batch mode first (dideroz --help)";
    }
  }
  if (tokens.size() > 4) return "dideroz: one texture at a time here; dideroz -- FILE... rebuilds many (dideroz --help)";
  return std::nullopt;
}

std::string UsageText() {
  return "command line options: dideroz.exe <filename> [/s] [/u] [/t]\r\n"
         "/s - suppress popup messages\r\n"
         "/u - leave output uncompressed\r\n"
         "/t - convert 8-bit alpha to 1-bit (trans)";
}

void ShowUsage(Messenger& messenger) { ShowOk(messenger, UsageText(), Icon::Information); }

std::vector<std::string> TokenizeCommandLine(std::string_view commandLine, int highestIndex) {
  std::vector<std::string> tokens;
  bool inToken = false;
  bool inQuotes = false;
  const auto capacity = static_cast<std::size_t>(std::max(highestIndex, -1) + 1);
  for (const char c : commandLine) {
    if (c == '"') inQuotes = !inQuotes;
    if ((c == ' ' || c == '\t') && !inQuotes) {
      inToken = false;
      continue;
    }
    if (!inToken) {
      if (tokens.size() == capacity) break;  // the rest is never looked at
      tokens.emplace_back();
      inToken = true;
    }
    if (c == '"') continue;
    tokens.back().push_back(c);
  }
  return tokens;
}

std::string_view ArgumentsAfterProgramName(std::string_view commandLine) {
  // As the C runtime reads the name: double quotes switch blanks and tabs
  // into the name (a file name cannot hold a quote, so none is escaped).
  bool inQuotes = false;
  std::size_t end = 0;
  for (; end < commandLine.size(); ++end) {
    const char c = commandLine[end];
    if (c == '"') inQuotes = !inQuotes;
    if (!inQuotes && (c == ' ' || c == '\t')) break;
  }
  const std::size_t rest = commandLine.find_first_not_of(" \t", end);
  return rest == std::string_view::npos ? std::string_view() : commandLine.substr(rest);
}

std::vector<std::string> TokensFromArguments(int argc, const char* const* argv) {
  std::vector<std::string> tokens;
  for (int i = 1; i < argc; ++i) tokens.emplace_back(argv[i]);
  return tokens;
}

namespace {

// ProcessCommandLine for a command line that is not empty; may throw
// std::bad_alloc where no file's road catches it.
int RunCommandLine(const std::vector<std::string>& tokens, Settings& settings,
                   Messenger& messenger) {
  // A path and at most three options.
  if (tokens.size() > 4) {
    ShowUsage(messenger);
    return kExitUsage;
  }
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string option = LowerCase(tokens[i]);
    if (option == "/s") {
      settings.SuppressMessages = true;
    } else if (option == "/u") {
      settings.CompressOutput = false;
    } else if (option == "/t") {
      settings.ConvertAlphaToMask = true;
    } else {
      ShowUsage(messenger);
      return kExitUsage;
    }
  }

  const std::string& path = tokens[0];
  const std::optional<FileAccess> access = CheckAccessOrReport(path, settings, messenger);
  if (!access) return kExitNotRebuilt;
  switch (*access) {
    case FileAccess::Ok:
      break;
    case FileAccess::Missing:
      ShowUsage(messenger);
      return kExitUsage;
    case FileAccess::Declined:
      // The usage text follows the No, as it follows every command line
      // whose file is not taken; the status still tells a declined file
      // from a usage error.
      ShowUsage(messenger);
      return kExitNotRebuilt;
  }

  // The probe's bytes go on to the rebuild: the file is read and inflated once.
  std::optional<ProbedTexture> probed =
      ProbeForRebuildOrReport(path, settings, RefusalOnCommandLine(path), messenger);
  if (!probed) return kExitNotRebuilt;

  const RebuildOptions options{settings.CompressOutput, settings.ConvertAlphaToMask};
  if (!RebuildAndReport(path, options, messenger, std::move(*probed))) return kExitNotRebuilt;
  if (!settings.SuppressMessages) ShowOk(messenger, kSuccessText, Icon::Information);
  return kExitRebuilt;
}

}  // namespace

std::optional<int> ProcessCommandLine(const std::vector<std::string>& tokens,
                                      Settings& settings, Messenger& messenger) {
  if (tokens.empty()) return std::nullopt;
  try {
    return RunCommandLine(tokens, settings, messenger);
  } catch (const std::bad_alloc&) {
    // The file's own road tells this itself; this is for the few bytes
    // around it.
    ShowOk(messenger, FailureText(tokens.front(), kNotEnoughMemory), Icon::Critical);
    return kExitNotRebuilt;
  }
}

}  // namespace dideroz
