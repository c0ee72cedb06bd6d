// Names in text lines: those that would break a line or reach the terminal
// as a control are quoted as GNU ls --quoting-style=shell-escape quotes
// them; all others are written as they are. A batch run writes one line per
// texture whatever its name.
#include "cli/shell_quote.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/batch_mode.h"
#include "support/test_support.h"
#include "support/texture_files.h"

namespace dideroz::testing {
namespace {

TEST(ShellQuoteTest, QuotesOnlyWhatWouldBreakALine) {
  struct Row {
    const char* name;
    const char* line;
  };
  // The quoted forms are what ls writes in a UTF-8 locale.
  const Row rows[] = {
      {"plain.ace", "plain.ace"},
      {"My Route/it's $5 (old).ace", "My Route/it's $5 (old).ace"},
      {"caf\xC3\xA9 \xE2\x82\xAC.ace", "caf\xC3\xA9 \xE2\x82\xAC.ace"},
      {"a\nb.ace", "'a'$'\\n''b.ace'"},
      {"\na", "''$'\\n''a'"},
      {"tab\there", "'tab'$'\\t''here'"},
      {"a\r\n", "'a'$'\\r\\n'"},
      {"\x1B[31mred", "''$'\\033''[31mred'"},
      {"del\x7F", "'del'$'\\177'"},
      {"x\xC3y", "'x'$'\\303''y'"},  // a lead byte without its follower
      {"\xC3", "''$'\\303'"},
      {"\xC0\xAF", "''$'\\300\\257'"},  // an overlong "/"
      {"\xED\xA0\x80", "''$'\\355\\240\\200'"},  // a surrogate
      {"c1\xC2\x85z", "'c1'$'\\302\\205''z'"},  // NEL, a C1 control
      {"caf\xC3\xA9\n", "'caf\xC3\xA9'$'\\n'"},
      {"it's\n", "'it'\\''s'$'\\n'"},
      {"a\n'\tb", "'a'$'\\n'\\'''$'\\t''b'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NameForLine(row.name), row.line);
  }
}

#ifndef _WIN32
// Names with a newline, a tab, an escape and bytes that are not UTF-8: one
// line each, quoted; the JSON keeps the exact bytes.
TEST(ShellQuoteTest, ABatchRunWritesOneLinePerTextureWhateverItsName) {
  ScratchFolder folder;
  const std::vector<std::string> names = {"a\nb.ace", "t\tab.ace", "\x1B]0;title\x07.ace", "\xFF\xFE.ace"};
  for (const std::string& name : names) MakeTexture(folder.File(name), Texture::Alpha);
  std::ostringstream out;
  std::ostringstream err;
  RunBatchCommandLine({"-n", folder.path()}, BatchStreams{out, err, false});
  std::vector<std::string> lines;
  std::istringstream text(out.str());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), names.size() + 1) << out.str();
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const char c : lines[i]) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << lines[i];
  }
  const std::string all = out.str();
  EXPECT_NE(all.find("/'$'\\377\\376''.ace'  "), std::string::npos) << all;
  EXPECT_NE(all.find("/'$'\\033'']0;title'$'\\a''.ace'  "), std::string::npos) << all;
  EXPECT_NE(all.find("/a'$'\\n''b.ace'  "), std::string::npos) << all;

  std::ostringstream json;
  RunBatchCommandLine({"-n", "--json", folder.File("a\nb.ace")}, BatchStreams{json, err, false});
  EXPECT_NE(json.str().find("a\\nb.ace\""), std::string::npos) << json.str();
}
#endif

}  // namespace
}  // namespace dideroz::testing
