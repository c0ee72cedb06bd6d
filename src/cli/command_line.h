// The command-line road: splitting a command line into tokens, the usage
// text, and rebuilding the one file that a command line names.
#ifndef DIDEROZ_CLI_COMMAND_LINE_H_
#define DIDEROZ_CLI_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"

namespace dideroz {

// At most this many tokens beyond the first are stored: a path and three
// options fit, and anything longer is a usage error anyway.
inline constexpr int kHighestTokenIndex = 10;

// Exit statuses of a command-line run, for scripts.
inline constexpr int kExitRebuilt = 0;     // the file was rebuilt
inline constexpr int kExitNotRebuilt = 1;  // refused, declined or failed
inline constexpr int kExitUsage = 2;       // the usage text was shown

// The box that tells a rebuilt file, unless "/s" silences it.
inline constexpr const char* kSuccessText = "  Success!       ";

// The usage text: four lines joined by CR LF, no line end after the last.
std::string UsageText();

// Shows the usage text (information icon, OK).
void ShowUsage(Messenger& messenger);

// Splits a command line handed over as one text (without the program's own
// name). Blanks and tabs separate tokens unless they stand between double
// quotes; quotes never belong to a token and do not end one, and a quote
// where no token is open opens an empty one. Scanning stops when a token
// would start beyond `highestIndex`. Tokens keep their letter case, because
// file names on this system are case-sensitive.
std::vector<std::string> TokenizeCommandLine(std::string_view commandLine,
                                             int highestIndex = kHighestTokenIndex);

// The text behind the program's own name in a command line as Windows hands
// it over, the name read as the C runtime reads it: up to the first blank
// or tab outside double quotes. The blanks and tabs behind it go too.
std::string_view ArgumentsAfterProgramName(std::string_view commandLine);

// The tokens of a command line handed over already split, as POSIX systems
// do: each argument after the program's name is one token, whatever it holds.
std::vector<std::string> TokensFromArguments(int argc, const char* const* argv);

// Deals with a command line: `tokens[0]` is the texture's path, the rest are
// the options "/s", "/u" and "/t" in any order and letter case. Sets the
// options in `settings`, checks and rebuilds the file, and reports through
// `messenger`. Returns nothing when `tokens` is empty (the interactive
// program is to start), else the exit status: kExitRebuilt, kExitNotRebuilt
// or kExitUsage. Failures of the file services are reported, never thrown.
std::optional<int> ProcessCommandLine(const std::vector<std::string>& tokens,
                                      Settings& settings, Messenger& messenger);

// The line the terminal road prints after the usage text of a command line
// whose texture is a folder, does not exist, or comes with an option the
// form does not know: what is wrong and what to type instead. Nothing for
// any other command line. Never shown in a box, which keeps its described
// text.
std::optional<std::string> UsageHint(const std::vector<std::string>& tokens);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_COMMAND_LINE_H_
