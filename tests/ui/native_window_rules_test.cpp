/*
 * Checks the tables and rules that the native windows are built from, without opening a window.
 * The first tests hold the control, menu and text rows against the layout and command rules; later
 * ones cover unit scaling, drive and registry lookups, scroll bars and the open dialog's folder.
 * Drives, registry values and the file test are passed in as plain data or lambdas, so the real
 * machine's state does not matter. The tests share no state and may run in any order.
 */
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/native_rules.h"
#include "ui/window_tables.h"
#include "ui/zelop_dir_session.h"

namespace dideroz {
namespace {

std::vector<std::string> Names(std::span<const ControlRow> rows) {
  std::vector<std::string> names;
  for (const ControlRow& row : rows) names.emplace_back(row.name);
  return names;
}

TEST(WindowTablesTest, MainWindowControlsComeInTabOrderBehindTheirFrame) {
  EXPECT_EQ(Names(Form1Controls()),
            (std::vector<std::string>{"fraSrcFile", "txtSrcFile", "cmdGetInputFile", "cmdZelop",
                                      "chkCompress", "Command2", "chkConv8to1"}));
  const WindowRow& window = Form1WindowRow();
  for (const ControlRow& row : Form1Controls()) {
    // The only control that is meant to lie outside the window, so it is checked for being hidden
    // and not for fitting.
    if (row.name == "Command2") {
      // Never seen: it lies below the inner area.
      EXPECT_GT(row.place.top, window.innerHeight);
    } else if (row.frame.empty()) {
      EXPECT_LE(row.place.left + row.place.width, window.innerWidth) << row.name;
    }
  }
}

TEST(WindowTablesTest, EveryMenuEntryRunsOneCommandAndShortcutsAreUnique) {
  std::set<char> keys;
  for (const MenuRow& row : Form1Menus()) {
    // A caption of "-" is a separator line, which must not map to a command.
    if (row.caption == "-") {
      EXPECT_EQ(CommandOfMenuEntry(row.name), Form1Command::None);
      continue;
    }
    EXPECT_NE(CommandOfMenuEntry(row.name), Form1Command::None) << row.name;
    if (row.key != 0) {
      // insert reports false in second when the key is already there, which is how a shortcut used
      // twice shows.
      EXPECT_TRUE(keys.insert(row.key).second) << row.name;
    }
  }
  EXPECT_EQ(keys, (std::set<char>{'O', 'R', 'E', 'X', 'D'}));
  EXPECT_EQ(ShortcutText('X'), "Ctrl+X");
  EXPECT_EQ(ShortcutText(0), "");
}

TEST(WindowTablesTest, DirectoryWindowRowsFollowTheResizeRule) {
  // The rows are the design; every size goes through the one resize rule.
  for (const ControlRow& row : ZelopDirControls()) {
    const std::optional<UnitRect> designed = PlaceIn(DesignedZelopDirLayout(), row.name);
    ASSERT_TRUE(designed) << row.name;
    EXPECT_EQ(*designed, row.place) << row.name;
  }
  struct Case { int width, height; const char* name; UnitRect expected; };
  // The button keeps 1200 from the right edge and 465 from the foot: 7560 - 1200 = 6360 and 3825 -
  // 465 = 3360. A window of 100 x 100 is laid out as if it were 6700 x 2500, so controls never get
  // negative sizes or run over each other. The text box and the list keep their corner and grow
  // instead.
  const Case cases[] = {
      {7560, 3825, "cmdZelopDir", {6360, 3360, 1095, 375}},
      {100, 100, "cmdZelopDir", {6700 - 1200, 2500 - 465, 1095, 375}},
      {12000, 9000, "txtOutput", {2280, 360, 12000 - 2385, 9000 - 1365}},
      {12000, 9000, "Dir1", {120, 480, 2055, 9000 - 1485}},
      {12000, 9000, "lblClear", {12000 - 960, 120, 855, 255}},
  };
  for (const Case& c : cases) {
    const ZelopDirLayout layout = ZelopDirLayoutFor(c.width, c.height);
    EXPECT_EQ(*PlaceIn(layout, c.name), c.expected) << c.name << " at " << c.width;
  }
  EXPECT_EQ(PlaceIn(DesignedZelopDirLayout(), "nothing"), std::nullopt);
}

TEST(WindowTablesTest, AboutBoxTextsAreTheProgramsOwn) {
  std::string title, description;
  for (const ControlRow& row : AboutControls()) {
    if (row.name == "lblTitle") title = row.text;
    if (row.name == "lblDescription") description = row.text;
  }
  EXPECT_EQ(title, "DiderOz Version 0.2.14");
  EXPECT_NE(description.find("\r\nFor more information, see dideroz.txt."), std::string::npos);
  EXPECT_EQ(AboutWindowRow().caption, "About DiderOz");
}

TEST(WindowTablesTest, UnitsScaleToTheScreenHalvesToEven) {
  struct Case { int units, dpi, pixels; };
  // A pixel count is units * dpi / 1440. 4455 at 144 gives 445.5 and 1335 gives 133.5, and both go
  // to the even neighbour, 446 and 134; 30 at 120 gives 2.5 and goes down to 2.
  const Case cases[] = {{15, 96, 1}, {4455, 96, 297}, {4455, 144, 446}, {1335, 144, 134},
                        {7, 96, 0}, {8, 96, 1}, {10, 144, 1}, {30, 120, 2}};
  for (const Case& c : cases) EXPECT_EQ(ScaleUnits(c.units, c.dpi), c.pixels) << c.units << "@" << c.dpi;
  EXPECT_EQ(UnitsFromPixels(297, 96), 4455);
  // The way back is not exact: 4455 units became 446 pixels, and these give 4460.
  EXPECT_EQ(UnitsFromPixels(446, 144), 4460);
  EXPECT_EQ(ScaleRect({120, 240, 3015, 375}, 144), (UnitRect{12, 24, 302, 38}));
}

TEST(DriveCheckTest, TheLetterAndTheRootOfAWindowsPath) {
  struct Case { std::string path; char letter; std::string root; };
  // The letter is made upper case for comparing, while the root keeps the case it was given.
  // Forward slashes are accepted, but the root ends in a backslash. Letter 0 stands for a path
  // without a drive.
  const Case cases[] = {
      {"e:\\x", 'E', "e:\\"},
      {"C:\\", 'C', "C:\\"},
      {"d:/a//b", 'D', "d:\\"},
      {"\\\\srv\\share\\x", 0, "\\\\srv\\share\\"},
      {"\\\\srv", 0, "\\\\srv\\"},
      {"relative", 0, "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DriveLetterOf(c.path), c.letter) << c.path;
    EXPECT_EQ(DriveRootOf(c.path), c.root) << c.path;
  }
}

TEST(DriveCheckTest, ReadyWithMoreThanEightBytesByLetterInAnyCase) {
  // D has room but is not ready. E with exactly 8 bytes fails and F with 9 passes, so the limit
  // itself is not enough. Z is not in the list and counts as unusable.
  const std::vector<DriveState> drives{{'C', true, 1000}, {'D', false, 1000}, {'E', true, 8},
                                       {'F', true, 9}};
  struct Case { char letter; bool usable; };
  const Case cases[] = {{'C', true}, {'c', true}, {'D', false}, {'E', false}, {'f', true},
                        {'Z', false}};
  for (const Case& c : cases) EXPECT_EQ(DriveIsUsable(drives, c.letter), c.usable) << c.letter;
  EXPECT_EQ(DriveDependentControls().size(), 6u);
}

TEST(SysInfoSearchTest, RegistryRoadsInOrder) {
  struct Case {
    std::optional<std::string> msinfoPath, sharedFolder;
    bool fileThere;
    std::optional<std::string> tool;
  };
  const Case cases[] = {
      // The first value is started as it stands, without a test.
      {"C:\\x\\msinfo32.exe", "C:\\y", false, "C:\\x\\msinfo32.exe"},
      {std::nullopt, "C:\\y", true, "C:\\y\\MSINFO32.EXE"},
      {std::nullopt, "C:\\y", false, std::nullopt},
      {std::nullopt, std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> looked;
    // Answers for just two pairs of key and value; a lookup under another name gets nothing, so a
    // wrong key makes the case fail.
    const auto registry = [&](const std::string& key, const std::string& value) {
      if (key == kMsInfoKey && value == kMsInfoValue) return c.msinfoPath;
      if (key == kSharedToolsKey && value == kSharedToolsValue) return c.sharedFolder;
      return std::optional<std::string>();
    };
    const auto found = [&](const std::string& path) {
      looked.push_back(path);
      return c.fileThere;
    };
    EXPECT_EQ(FindSysInfoTool(registry, found), c.tool);
    if (c.msinfoPath) {
      // When the first value exists, the file test must not even be called.
      EXPECT_TRUE(looked.empty());
    }
  }
  // The explicit lengths keep the zeros inside the strings; built from the literal alone, they
  // would end at the first zero and leave nothing to cut.
  EXPECT_EQ(CutRegistryText(std::wstring(L"C:\\a\0\0\0", 7), 10), L"C:\\a");
  EXPECT_EQ(CutRegistryText(std::wstring(L"C:\\ab\0", 6), 10), L"C:\\ab");
  EXPECT_EQ(CutRegistryText(L"", 0), L"");
}

}  // namespace
}  // namespace dideroz

namespace dideroz {
namespace {

TEST(ScrollBar16Test, LongRowsAreScaledSoTheEndsStillShowTheEnds) {
  // Nine pictures of 256 pixels: 34710 units of row, far beyond 16 bits
  // once the large change is the whole row.
  const ScrollBarsLayout wide = LayoutScrollBars(8715, 7605, 90000, 3870);
  const Bar16 h = ScrollBar16(wide.horizontal);
  ASSERT_TRUE(wide.horizontal.needed);
  EXPECT_EQ(h.maximum, kBar16Limit);
  EXPECT_LE(h.largeChange, kBar16Limit);
  EXPECT_EQ(OffsetAtPosition(0, wide.horizontal, h), 0);
  // Offsets run from 0 down to a negative limit, as the row moves left when the bar moves right.
  // The last position must give the limit exactly, despite the scaling, or the row's end could not
  // be reached; a position beyond it is held there.
  EXPECT_EQ(OffsetAtPosition(h.maximum, wide.horizontal, h), wide.horizontal.limit);
  EXPECT_EQ(OffsetAtPosition(h.maximum + 5, wide.horizontal, h), wide.horizontal.limit);

  // A short range is used one to one.
  const ScrollBarsLayout narrow = LayoutScrollBars(3000, 7605, 4000, 3870);
  const Bar16 n = ScrollBar16(narrow.horizontal);
  EXPECT_EQ(n.maximum, -narrow.horizontal.limit);
  EXPECT_EQ(n.smallChange, narrow.horizontal.smallChange);
  EXPECT_EQ(OffsetAtPosition(100, narrow.horizontal, n), -100);
  // Not needed: nothing scrolls.
  EXPECT_EQ(OffsetAtPosition(3, narrow.vertical, ScrollBar16(narrow.vertical)), 0);
}

TEST(OpenDialogTest, StartsInThePathBoxFilesFolder) {
  struct Case { const char* box; const char* folder; };
  // A file directly on the drive gives "C:\" with its backslash, since "C:" alone means the
  // current folder of that drive. A bare name has no folder and gives an empty text.
  const Case cases[] = {{"C:\\Routes\\a.ace", "C:\\Routes"}, {"C:\\a.ace", "C:\\"},
                        {"a.ace", ""}, {"", ""}, {"\\\\srv\\share\\x.ace", "\\\\srv\\share"}};
  for (const Case& c : cases) EXPECT_EQ(OpenDialogStartFolder(c.box), c.folder) << c.box;
}

}  // namespace
}  // namespace dideroz
