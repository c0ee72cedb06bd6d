// The texts of the About box, and the search for a system information tool,
// apart from the box so they can be checked without a window.
#ifndef DIDEROZ_UI_ABOUT_TEXTS_H_
#define DIDEROZ_UI_ABOUT_TEXTS_H_

#include <optional>
#include <string>
#include <vector>

namespace dideroz {

struct ProgramVersion {
  int major;
  int minor;
  int revision;
};

// The program's own version.
ProgramVersion Version();

// The contact address, the one-line rights notice and the terms of use;
// the terms end by pointing at the address. The address is the project's
// shared mailbox, not a person's.
inline constexpr const char* ContactAddress = "dideroz@example.org";
inline constexpr const char* RightsNotice = "Copyright (C) 2026 The DiderOz developers";
inline constexpr const char* TermsNotice =
    "DiderOz is free to use and is provided as is, without warranty of any kind. "
    "It rewrites the textures you give it in place: keep copies of your work. "
    "Questions and reports of faults are welcome at the address above.";

inline constexpr const char* kSysInfoUnavailableText =
    "System Information Is Unavailable At This Time";

// "About DiderOz".
std::string AboutCaption();
// "DiderOz Version 0.2.14".
std::string TitleLine();
// What the program accepts; one line break, CR LF, before the last sentence.
std::string DescriptionText();
// The mail link: "mailto:" address "?subject=" title line, unescaped.
std::string MailLink();

// Common tools that show information about the system, in the order they
// are looked for.
const std::vector<std::string>& SystemInfoTools();

// The first of SystemInfoTools() that is an executable file in one of the
// folders of `searchPath` (a PATH value, folders separated by ':').
std::optional<std::string> FindSystemInfoTool(const std::string& searchPath);

}  // namespace dideroz

#endif  // DIDEROZ_UI_ABOUT_TEXTS_H_
