/*
 * Checks how a command line of dropped paths is told apart from other forms, and how several
 * dropped textures are rebuilt in one run with a single closing message.
 */
#include "cli/dropped_items.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "support/zelop_dir_fixtures.h"

namespace dideroz {
namespace {

TEST(DroppedItemsTest, SeveralFilesOrOneFolderAreADrop) {
  const std::set<std::string> files{"a.ace", "b.ace", "c.txt"};
  const std::set<std::string> folders{"Route"};
  // Both lookups answer from the sets above, so no disk is touched; "missing.ace" and "/u" are in
  // neither set, and one such token turns the whole list into None.
  const auto isFile = [&](const std::string& p) { return files.count(p) > 0; };
  const auto isFolder = [&](const std::string& p) { return folders.count(p) > 0; };
  struct Case { std::vector<std::string> tokens; DropKind kind; };
  const Case cases[] = {
      {{"a.ace"}, DropKind::None},  // the single-file form
      {{"a.ace", "b.ace"}, DropKind::Textures},
      {{"a.ace", "b.ace", "c.txt"}, DropKind::Textures},  // refused one by one, as one file is
      {{"a.ace", "/u"}, DropKind::None},                   // options keep their meaning
      {{"a.ace", "missing.ace"}, DropKind::None},
      {{"Route"}, DropKind::Folder},
      {{"Route", "a.ace"}, DropKind::None},
      {{}, DropKind::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyDrop(c.tokens, isFile, isFolder), c.kind)
        << ::testing::PrintToString(c.tokens);
  }
}

TEST(DroppedItemsTest, EachIsRebuiltAndOneSummaryEnds) {
  testing::ScratchFolder folder;
  const std::string good = folder.File("good.ace");
  const std::string bad = folder.File("bad.ace");
  testing::Plant(good, testing::AcceptedTexture(16, 0));
  testing::Plant(bad, std::vector<std::uint8_t>{1, 2, 3});
  testing::ScriptedMessenger messenger;
  ResetSettings();
  // One refusal among the two decides the status, even though the other texture is rebuilt.
  EXPECT_EQ(RebuildDroppedTextures({good, bad}, ProcessSettings(), messenger), kExitNotRebuilt);
  const std::vector<std::string> texts = messenger.Texts();
  // Stops the test here on a wrong count, since texts[0] and texts[1] are read below.
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  // The refusal of the bad one as the single-file form shows it, no
  // success box, then the summary.
  EXPECT_NE(texts[0].find("bad.ace"), std::string::npos);
  EXPECT_EQ(texts[1], "2 textures: 1 rebuilt, 1 not rebuilt");
  EXPECT_EQ(messenger.shown()[1].icon, Icon::Exclamation);
  // The good texture is on disk in its new form despite the failing status.
  EXPECT_TRUE(testing::StartsWith(testing::ReadBytes(good), "SIMISA@F"));

  testing::ScriptedMessenger again;
  // The same path given twice is not merged: the second pass meets the texture the first one
  // wrote, and still counts, giving 2 of 2.
  EXPECT_EQ(RebuildDroppedTextures({good, good}, ProcessSettings(), again), kExitRebuilt);
  EXPECT_EQ(again.Texts(), std::vector<std::string>{DropSummaryText(2, 2)});
}

}  // namespace
}  // namespace dideroz
