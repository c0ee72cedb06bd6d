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

TEST(ZelopDirResizeRuleTest, PlacesForInnerSizes) {
  const ZelopDirLayout designed = DesignedZelopDirLayout();
  EXPECT_EQ(ZelopDirLayoutFor(7560, 3825), designed);
  EXPECT_EQ(designed.cmdScan, (UnitRect{6360, 2880, 1095, 375}));
  EXPECT_EQ(designed.txtOutput, (UnitRect{2280, 360, 5175, 2460}));

  struct Row {
    int w, h;      // inner size asked for
    int cw, ch;    // the size the rule works with
  };
  const std::vector<Row> rows = {
      {7560, 3825, 7560, 3825}, {9000, 6000, 9000, 6000}, {6700, 2500, 6700, 2500},
      {6699, 2499, 6700, 2500}, {0, 0, 6700, 2500},        {3000, 5000, 6700, 5000},
      {8000, 100, 8000, 2500},  {6701, 2501, 6701, 2501},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
    const ZelopDirLayout l = ZelopDirLayoutFor(row.w, row.h);
    EXPECT_EQ(l.txtOutput, (UnitRect{2280, 360, row.cw - 2385, row.ch - 1365}));
    EXPECT_EQ(l.dir1, (UnitRect{120, 480, 2055, row.ch - 1485}));
    EXPECT_EQ(l.text1, l.dir1);
    EXPECT_EQ(l.cmdZelopDir, (UnitRect{row.cw - 1200, row.ch - 465, 1095, 375}));
    EXPECT_EQ(l.cmdScan, (UnitRect{row.cw - 1200, row.ch - 945, 1095, 375}));
    EXPECT_EQ(l.chkProcessSubdirs, (UnitRect{120, row.ch - 945, 1935, 255}));
    EXPECT_EQ(l.chkCompression, (UnitRect{120, row.ch - 705, 1935, 255}));
    EXPECT_EQ(l.chkMip1024s, (UnitRect{120, row.ch - 465, 2055, 255}));
    EXPECT_EQ(l.lblClear, (UnitRect{row.cw - 960, 120, 855, 255}));
    // The rest stays where it was designed.
    EXPECT_EQ(l.drive1, designed.drive1);
    EXPECT_EQ(l.label1, designed.label1);
  }
}

}  // namespace
}  // namespace dideroz
