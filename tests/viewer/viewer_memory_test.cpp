// The mip viewer out of memory: with every allocation made to fail in turn,
// it either opens its window on every level's bitmap or tells the failure
// naming the file, and opens nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocation_watch.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "viewer/viewer_pipeline.h"

namespace dideroz::testing {
namespace {

TEST(ViewerOutOfMemoryTest, EveryAllocationThatFailsIsToldAndOpensNoWindow) {
  ScratchFolder work;
  ScratchFolder bitmaps;
  const std::string path = work.File("t.ace");
  MakeTexture(path, Texture::Alpha256);
  ScriptedMessenger messenger;
  int opened = 0;
  std::vector<std::string> shownBitmaps;
  const ViewerOpener opener = [&](const std::vector<std::string>& list, const std::string&) {
    ++opened;
    shownBitmaps = list;
  };
  const int failures = RunUnderGrowingBudgets(
      16 << 10, 64 << 10, 16 << 20,
      [&] {
        messenger = ScriptedMessenger();
        opened = 0;
        ShowMipViewer(path, messenger, opener, bitmaps.path());
        return opened == 1;
      },
      [&](bool shown, std::uint64_t refusals) {
        if (shown) {
          EXPECT_TRUE(messenger.shown().empty());
          EXPECT_EQ(shownBitmaps.size(), 9u);
        } else {
          EXPECT_GT(refusals, 0u);
          EXPECT_EQ(opened, 0);
          ASSERT_EQ(messenger.shown().size(), 1u);
          EXPECT_EQ(messenger.shown()[0].text, "The mip viewer could not use the file\n" + path + "\nnot enough memory");
          EXPECT_EQ(messenger.shown()[0].icon, Icon::Critical);
        }
      });
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace dideroz::testing
