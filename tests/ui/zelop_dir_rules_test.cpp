// The directory window's rules and geometry without a window: the 1024
// option's question, the drive check and the resize rule.
#include "ui/zelop_dir_rules.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/settings.h"
#include "support/test_support.h"
#include "ui/zelop_dir_geometry.h"

namespace dideroz {
namespace {

using testing::ScriptedMessenger;

TEST(ZelopDirMip1024sOptionTest, AsksOnlyWhenCheckedAndFollowsTheAnswer) {
  struct Row {
    bool checked;
    std::deque<Answer> script;
    bool staysChecked;
    std::size_t messages;
  };
  const std::vector<Row> rows = {
      {false, {}, false, 0},
      {true, {Answer::Yes}, true, 1},
      {true, {Answer::No}, false, 1},
  };
  for (const Row& row : rows) {
    ScriptedMessenger messenger(row.script);
    Settings settings;
    settings.AddMipsTo1024s = !row.staysChecked;
    EXPECT_EQ(Mip1024sClicked(row.checked, messenger, settings), row.staysChecked);
    EXPECT_EQ(settings.AddMipsTo1024s, row.staysChecked);
    ASSERT_EQ(messenger.shown().size(), row.messages);
    if (row.messages == 1) {
      const Message& asked = messenger.shown().front();
      EXPECT_EQ(asked.text,
                "Adding mips to all 1024x1024 files encountered could cause special .ace "
                "files such as cab backgrounds and route loading screens to be mipped, "
                "which could cause problems in Train Simulator.  Continue?");
      EXPECT_EQ(asked.icon, Icon::Information);
      EXPECT_EQ(asked.buttons, Buttons::YesNo);
    }
  }
}

TEST(ZelopDirDriveCheckTest, ReadyWithMoreThanEightBytes) {
  const std::vector<VolumeState> volumes = {
      {"/", true, 1 << 20}, {"/media/cd", true, 0}, {"/media/full", true, 8},
      {"/media/nine", true, 9}, {"/media/empty", false, 1 << 20}};
  struct Row {
    const char* root;
    bool usable;
  };
  const std::vector<Row> rows = {{"/", true},          {"/media/cd", false},
                                 {"/media/full", false}, {"/media/nine", true},
                                 {"/media/empty", false}, {"/media/gone", false},
                                 {"/MEDIA/NINE", false}};
  for (const Row& row : rows) EXPECT_EQ(VolumeIsUsable(volumes, row.root), row.usable) << row.root;
}

TEST(ZelopDirDriveCheckTest, TheVolumeOfAFolderIsTheLongestRootAboveIt) {
  const std::vector<VolumeState> volumes = {
      {"/", true, 1}, {"/media/cd", true, 1}, {"/media/usb/", true, 1}};
  struct Row {
    const char* path;
    const char* volume;
  };
  const std::vector<Row> rows = {
      {"/", "/"},                   {"/home/user", "/"},
      {"/media/cd", "/media/cd"},   {"/media/cd/route", "/media/cd"},
      {"/media/cdrom", "/"},        {"/media/usb", "/media/usb/"},
      {"/media/usb/a", "/media/usb/"}, {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(VolumeHolding(volumes, row.path), row.volume) << row.path;
  EXPECT_EQ(VolumeHolding({{"/media/cd", true, 1}}, "/home"), "");
}

// What a user sees when the window is resized: the log grows with it, the
// buttons and the "Clear" link keep their distance to the right and bottom
// edges, the check boxes their distance to the bottom, the folder list grows
// downwards, the drive list and its label stay; below the smallest size the
// window keeps the places it had there.
TEST(ZelopDirResizeRuleTest, ControlsFollowTheEdgesTheyAreAnchoredTo) {
  const ZelopDirLayout designed = DesignedZelopDirLayout();
  EXPECT_EQ(ZelopDirLayoutFor(kDesignInnerWidth, kDesignInnerHeight), designed);
  EXPECT_EQ(designed.cmdScan, (UnitRect{6360, 2880, 1095, 375}));
  EXPECT_EQ(designed.txtOutput, (UnitRect{2280, 360, 5175, 2460}));

  const auto moved = [](UnitRect r, int dx, int dy) { return UnitRect{r.left + dx, r.top + dy, r.width, r.height}; };
  const auto grown = [](UnitRect r, int dx, int dy) { return UnitRect{r.left, r.top, r.width + dx, r.height + dy}; };
  struct Row {
    int w, h;  // inner size asked for
    int dx, dy;  // how far the places follow, against the design size
  };
  const std::vector<Row> rows = {
      {9000, 6000, 1440, 2175},  {6700, 2500, -860, -1325}, {6701, 2501, -859, -1324},
      {6699, 2499, -860, -1325}, {0, 0, -860, -1325},       {3000, 5000, -860, 1175},
      {8000, 100, 440, -1325},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
    const ZelopDirLayout l = ZelopDirLayoutFor(row.w, row.h);
    EXPECT_EQ(l.txtOutput, grown(designed.txtOutput, row.dx, row.dy));
    EXPECT_EQ(l.dir1, grown(designed.dir1, 0, row.dy));
    EXPECT_EQ(l.text1, l.dir1);
    EXPECT_EQ(l.cmdZelopDir, moved(designed.cmdZelopDir, row.dx, row.dy));
    EXPECT_EQ(l.cmdScan, moved(designed.cmdScan, row.dx, row.dy));
    EXPECT_EQ(l.lblClear, moved(designed.lblClear, row.dx, 0));
    EXPECT_EQ(l.chkProcessSubdirs, moved(designed.chkProcessSubdirs, 0, row.dy));
    EXPECT_EQ(l.chkCompression, moved(designed.chkCompression, 0, row.dy));
    EXPECT_EQ(l.chkMip1024s, moved(designed.chkMip1024s, 0, row.dy));
    EXPECT_EQ(l.drive1, designed.drive1);
    EXPECT_EQ(l.label1, designed.label1);
  }
}

}  // namespace
}  // namespace dideroz
