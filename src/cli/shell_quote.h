// Names in text lines. A file name may hold any byte but "/" and NUL: a
// newline would split a texture's line in two, and an escape byte would
// reach the terminal as a command. Such names are written the way GNU ls
// writes them with --quoting-style=shell-escape, which a shell reads back
// as the same bytes; every other name is written as it is.
#ifndef DIDEROZ_CLI_SHELL_QUOTE_H_
#define DIDEROZ_CLI_SHELL_QUOTE_H_

#include <string>
#include <string_view>

namespace dideroz {

// True when `name` holds a control character (C0, DEL, C1, or a line or
// paragraph separator) or bytes that are not UTF-8.
bool NeedsShellQuoting(std::string_view name);

// `name` in single quotes; each control character and each byte that is not
// UTF-8 in a $'...' part of its own, as \n, \t and the like or as three
// octal digits (\033), and a single quote as '\''. Printable UTF-8 letters
// stay as they are.
std::string ShellEscape(std::string_view name);

// The name as a text line shows it: ShellEscape when NeedsShellQuoting,
// else the name itself.
std::string NameForLine(std::string_view name);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_SHELL_QUOTE_H_
