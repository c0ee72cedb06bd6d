// The About box's texts and its search for a system information tool.
#include "ui/about_texts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;

TEST(AboutTexts, TitleDescriptionAndMailLink) {
  EXPECT_EQ(AboutCaption(), "About DiderOz");
  EXPECT_EQ(TitleLine(), "DiderOz Version 0.2.14");
  const std::string description = DescriptionText();
  // rfind with start 0 can match only at the front, so this is a prefix test; the wording between
  // the prefix and the line break is not checked here.
  EXPECT_EQ(description.rfind("DiderOz is a utility for generating proper mip levels for Kuju .ace "
                              "format image files.  DiderOz currently accepts 24-bit color, no alpha "
                              "(888-0), 24-bit color, 1-bit alpha (trans) (888-1) and 24-bit color, "
                              "8-bit alpha (888-8) .ace files.  ZLib compression",
                              0),
            0u);
  const std::size_t lineBreak = description.find("\r\n");
  ASSERT_NE(lineBreak, std::string::npos);
  // The search starts two characters on, past CR and LF, so it cannot find the first break's own
  // LF again.
  EXPECT_EQ(description.find('\n', lineBreak + 2), std::string::npos) << "one line break only";
  EXPECT_EQ(description.substr(lineBreak + 2), "For more information, see dideroz.txt.");
  EXPECT_EQ(MailLink(), std::string("mailto:") + ContactAddress + "?subject=DiderOz Version 0.2.14");
  const std::string terms = TermsNotice;
  EXPECT_NE(terms.find("address above"), std::string::npos) << "the terms point at the address";
}

#ifndef _WIN32
// The search along PATH is the Linux box's; Windows names its tool in the
// registry.
TEST(FindSystemInfoTool, FirstListedExecutableInAnAbsoluteFolder) {
  ScratchFolder folder;
  const auto makeTool = [&](const std::string& sub, const std::string& name, bool executable) {
    fs::create_directories(folder.File(sub));
    const std::string path = folder.File(sub + "/" + name);
    WriteBytes(path, {'#', '!'});
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
  };
  const std::vector<std::string>& tools = SystemInfoTools();
  // The test indexes the first two names, so a shorter list must stop it here.
  ASSERT_GE(tools.size(), 2u);
  const std::string first = tools[0];
  const std::string second = tools[1];
  // The preferred tool lies in "plain" without the right to execute and in "c" with it; "b" holds
  // the second choice only. No folder has both names, so the path returned tells which rule
  // decided.
  makeTool("plain", first, false);
  const std::string later = makeTool("b", second, true);
  const std::string best = makeTool("c", first, true);

  EXPECT_EQ(FindSystemInfoTool(""), std::nullopt);
  EXPECT_EQ(FindSystemInfoTool(folder.File("plain")), std::nullopt) << "not executable";
  // The first name is found in "plain" but cannot be run, so the search goes on to the second name
  // instead of giving up.
  EXPECT_EQ(FindSystemInfoTool(folder.File("plain") + ":" + folder.File("b")), later);
  // The list's order wins over PATH's order.
  EXPECT_EQ(FindSystemInfoTool(folder.File("b") + "::" + folder.File("c")), best);
  // A relative folder is never searched.
  const fs::path saved = fs::current_path();
  // From here "c" does name a folder with a runnable tool, so an empty answer comes from the path
  // being relative, not from a missing file.
  fs::current_path(folder.path());
  EXPECT_EQ(FindSystemInfoTool("c"), std::nullopt);
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(saved);
}
#endif

}  // namespace
}  // namespace dideroz::testing
