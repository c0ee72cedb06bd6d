// The folder list as the directory window shows it: which rows, how far in,
// which one is selected (the folder a pass uses), and what each way of
// moving does to the selection.
#include "ui/folder_list.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/utf8_path.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "core/platform.h"
#endif

namespace dideroz {
namespace {

// A tree in memory, "/" between the parts, so that the rows come out the
// same on every system.
class Tree {
 public:
  explicit Tree(std::map<std::string, std::vector<std::string>> folders)
      : folders_(std::move(folders)) {}
  // The returned function holds a pointer to this tree, so the tree must outlive any list that
  // uses it.
  SubfolderLister Lister() const {
    return [this](const std::string& folder) -> std::optional<std::vector<std::string>> {
      const auto found = folders_.find(folder);
      // A folder without a key counts as one that cannot be listed, which differs from a key with
      // an empty list, a folder that has no subfolders.
      if (found == folders_.end()) return std::nullopt;
      return found->second;
    };
  }

 private:
  std::map<std::string, std::vector<std::string>> folders_;
};

// A route nine levels below "/", with three subfolders listed out of order.
const Tree& Route() {
  // Static, so that the listers handed out stay valid for as long as the tests run. "gamma" and
  // "deeper" have no key of their own: they can be shown as rows, but opening one would make the
  // list unlistable.
  static const Tree tree({
      {"/", {"tmp", "home"}},
      {"/home", {"me"}},
      {"/home/me", {".wine"}},
      {"/home/me/.wine", {"drive_c"}},
      {"/home/me/.wine/drive_c", {"Program Files"}},
      {"/home/me/.wine/drive_c/Program Files", {"Train Simulator"}},
      {"/home/me/.wine/drive_c/Program Files/Train Simulator", {"ROUTES"}},
      {"/home/me/.wine/drive_c/Program Files/Train Simulator/ROUTES", {"My Route"}},
      {"/home/me/.wine/drive_c/Program Files/Train Simulator/ROUTES/My Route", {"TEXTURES"}},
      {"/home/me/.wine/drive_c/Program Files/Train Simulator/ROUTES/My Route/TEXTURES",
       {"gamma", "Alpha", "beta"}},
      {"/home/me/.wine/drive_c/Program Files/Train Simulator/ROUTES/My Route/TEXTURES/Alpha", {}},
      {"/home/me/.wine/drive_c/Program Files/Train Simulator/ROUTES/My Route/TEXTURES/beta",
       {"deeper"}},
      {"/tmp", {}},
  });
  return tree;
}

constexpr const char* kTextures =
    "/home/me/.wine/drive_c/Program Files/Train Simulator/ROUTES/My Route/TEXTURES";

std::vector<std::string> Names(const FolderList& list) {
  std::vector<std::string> names;
  for (const FolderRow& row : list.rows()) names.push_back(row.name);
  return names;
}

TEST(FolderListTest, ShowsTheChainFromTheRootThenTheSubfoldersOfTheOpenFolder) {
  FolderList list(Route().Lister(), '/');
  // The lister gives "gamma", "Alpha", "beta"; the rows must come out sorted without regard to
  // case.
  list.Show("/", kTextures);
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"/", "home", "me", ".wine", "drive_c", "Program Files",
                                      "Train Simulator", "ROUTES", "My Route", "TEXTURES",
                                      "Alpha", "beta", "gamma"}));
  for (std::size_t row = 0; row < list.rows().size(); ++row) {
    const FolderRow& shown = list.rows()[row];
    // Rows 0 to 9 are the chain, one level deeper per row and open. The three subfolders share
    // level 10, one below the open folder at level 9, and are closed.
    EXPECT_EQ(shown.level, row < 10 ? static_cast<int>(row) : 10) << row;
    EXPECT_EQ(shown.open, row < 10) << row;
  }
  EXPECT_EQ(list.rows()[10].path, std::string(kTextures) + "/Alpha");
  EXPECT_EQ(list.selected(), 9u);
  EXPECT_EQ(list.SelectedPath(), kTextures);
  EXPECT_EQ(list.OpenPath(), kTextures);

  // A volume mounted below "/", a path given with a trailing separator and
  // a "..": the chain starts at the volume and the path is made plain.
  list.Show("/home/me", "/home/me/.wine/drive_c/../drive_c/");
  // The first row is named by the volume's whole path, not by its last part "me". The ".." cancels
  // the "drive_c" before it, so that folder appears once, followed by its one subfolder.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"/home/me", ".wine", "drive_c",
                                                   "Program Files"}));
  EXPECT_EQ(list.SelectedPath(), "/home/me/.wine/drive_c");
  // A folder outside the volume opens the volume's root.
  list.Show("/home/me", "/tmp");
  EXPECT_EQ(list.SelectedPath(), "/home/me");
  // The two rows are the volume's root and its subfolder ".wine".
  EXPECT_EQ(list.rows().size(), 2u);
}

TEST(FolderListTest, AFolderThatCannotBeListedIsShownWithoutSubfolders) {
  FolderList list(Route().Lister(), '/');
  list.Show("/", "/nowhere/gone");
  // The chain is made from the parts of the path, so folders the lister does not know still get
  // rows, and only the subfolder rows are absent.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"/", "nowhere", "gone"}));
  EXPECT_TRUE(list.unlistable());
  EXPECT_EQ(list.SelectedPath(), "/nowhere/gone");
}

// Every way of moving, from the TEXTURES folder (rows 0 to 9 the chain, 10
// to 12 Alpha, beta, gamma): the folder selected afterwards and the folder
// open. The selected one is what a pass uses.
TEST(FolderListTest, EveryMoveSelectsTheFolderShownAsCurrent) {
  const std::string t = kTextures;
  // The parent of the TEXTURES folder, got by cutting the last part off the path.
  const std::string route = t.substr(0, t.rfind('/'));
  struct Move {
    const char* name;
    std::function<void(FolderList&)> act;
    std::string selected;
    std::string open;
  };
  // The start is row 9. A page moves one row less than it shows: page up with five rows goes 9 - 4
  // = 5, "Program Files", while page down would reach 13 and stops at 12. A single "t" searches on
  // from the row after the selected one and wraps round to row 6, and a second "t" goes on to row
  // 9. A longer text such as "RO" may stay on the row that "R" found. Moves that only select leave
  // the open folder as it was.
  const std::vector<Move> moves = {
      {"down", [](FolderList& l) { l.Press(FolderKey::Down); }, t + "/Alpha", t},
      {"down at the end", [](FolderList& l) { l.Select(12); l.Press(FolderKey::Down); },
       t + "/gamma", t},
      {"up", [](FolderList& l) { l.Press(FolderKey::Up); }, route, t},
      {"up at the top", [](FolderList& l) { l.Press(FolderKey::Home); l.Press(FolderKey::Up); },
       "/", t},
      {"home", [](FolderList& l) { l.Press(FolderKey::Home); }, "/", t},
      {"end", [](FolderList& l) { l.Press(FolderKey::End); }, t + "/gamma", t},
      {"page down, five rows shown", [](FolderList& l) { l.Press(FolderKey::PageDown, 5); },
       t + "/gamma", t},
      {"page up, five rows shown", [](FolderList& l) { l.Press(FolderKey::PageUp, 5); },
       "/home/me/.wine/drive_c/Program Files", t},
      {"page up past the top", [](FolderList& l) { l.Press(FolderKey::PageUp, 50); }, "/", t},
      {"click", [](FolderList& l) { l.Select(11); }, t + "/beta", t},
      {"click below the last row", [](FolderList& l) { l.Select(40); }, t + "/gamma", t},
      {"double click a subfolder", [](FolderList& l) { l.OpenRow(11); }, t + "/beta",
       t + "/beta"},
      {"double click the chain", [](FolderList& l) { l.OpenRow(2); }, "/home/me", "/home/me"},
      {"right on the open folder", [](FolderList& l) { l.Press(FolderKey::Open); },
       t + "/Alpha", t},
      {"right on a subfolder (unfold)",
       [](FolderList& l) { l.Select(11); l.Press(FolderKey::Open); }, t + "/beta", t + "/beta"},
      {"left on a subfolder", [](FolderList& l) { l.Select(12); l.Press(FolderKey::Parent); },
       t, t},
      {"left on the open folder", [](FolderList& l) { l.Press(FolderKey::Parent); }, route,
       route},
      {"left on the root", [](FolderList& l) { l.Press(FolderKey::Home); l.Press(FolderKey::Parent); },
       "/", t},
      {"minus on the chain (fold)", [](FolderList& l) { l.Select(4); l.Press(FolderKey::Fold); },
       "/home/me/.wine/drive_c", "/home/me/.wine/drive_c"},
      {"minus on a subfolder", [](FolderList& l) { l.Select(10); l.Press(FolderKey::Fold); },
       t + "/Alpha", t},
      {"typing a letter", [](FolderList& l) { EXPECT_TRUE(l.Type("b")); }, t + "/beta", t},
      {"typing a letter twice goes on to the next",
       [](FolderList& l) { l.Type("t"); l.Type("t"); }, t, t},
      {"typing a letter once", [](FolderList& l) { l.Type("T"); },
       "/home/me/.wine/drive_c/Program Files/Train Simulator", t},
      {"typing a name out", [](FolderList& l) { l.Type("R"); l.Type("RO"); },
       "/home/me/.wine/drive_c/Program Files/Train Simulator/ROUTES", t},
      {"typing what no row starts with", [](FolderList& l) { EXPECT_FALSE(l.Type("zz")); }, t,
       t},
      {"another volume", [](FolderList& l) { l.Show("/tmp", "/tmp"); }, "/tmp", "/tmp"},
      {"refresh", [](FolderList& l) { l.Select(11); l.Refresh(); }, t + "/beta", t},
  };
  for (const Move& move : moves) {
    // A fresh list for each move, so that no case starts from where another one ended.
    FolderList list(Route().Lister(), '/');
    list.Show("/", kTextures);
    move.act(list);
    EXPECT_EQ(list.SelectedPath(), move.selected) << move.name;
    EXPECT_EQ(list.OpenPath(), move.open) << move.name;
    // The highlighted row and the path handed to a pass must name the same folder, or a pass would
    // work on a folder other than the one shown.
    EXPECT_EQ(list.rows()[list.selected()].path, list.SelectedPath()) << move.name;
  }
}

TEST(FolderListTest, DeepRowsStepInLessSoTheDeepestNameKeepsItsRoom) {
  // The steps stay at 8 pixels while the deepest row fits and shrink together once it does not.
  // With deepest 4 the need is 32 of 40 pixels, so level 3 gets 3 * 8 = 24. With deepest 10 the
  // need would be 80, so level 5 gets 5 * 40 / 10 = 20. In a list 60 wide, less than icon and name
  // need, the indent is 0 and not negative.
  struct Case {
    int level, deepest, width;
    int indent;
  };
  // A list 120 pixels wide, 8 per step, a 16 pixel icon, 64 for the name:
  // 40 pixels to step in.
  const std::vector<Case> cases = {
      {0, 12, 120, 0}, {3, 4, 120, 24}, {5, 5, 120, 40}, {5, 10, 120, 20},
      {12, 12, 120, 40}, {6, 12, 120, 20}, {4, 4, 60, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowIndent(c.level, c.deepest, c.width, 8, 16, 64), c.indent)
        << c.level << " of " << c.deepest << " in " << c.width;
  }
  // At any depth up to 40, indent, icon and name together must stay within the 120 pixels, so
  // rounding may only go down.
  for (int deepest = 1; deepest <= 40; ++deepest) {
    EXPECT_LE(RowIndent(deepest, deepest, 120, 8, 16, 64) + 16 + 64, 120) << deepest;
  }
}

TEST(FolderListTest, AWindowsPathChainsFromItsDriveOrShare) {
  // The separator is passed to the list and the folders are in memory, so these Windows paths can
  // be tested on any system. Neither "C:\" nor "C:\Routes" has a key, as rows of the chain need no
  // listing.
  const Tree tree({{"C:\\Routes\\My Route", {"b", "A"}}, {"\\\\srv\\share\\x", {}}});
  FolderList list(tree.Lister(), '\\');
  list.Show("C:\\", "C:\\Routes\\My Route\\");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"C:\\", "Routes", "My Route", "A", "b"}));
  // The trailing separator is dropped from a folder's path, but the drive's root keeps its own.
  EXPECT_EQ(list.OpenPath(), "C:\\Routes\\My Route");
  EXPECT_EQ(list.openRow(), 2u);
  // The child's path has one separator between the parts, and "A" comes before "b" although the
  // lister gives them the other way round.
  EXPECT_EQ(list.rows()[3].path, "C:\\Routes\\My Route\\A");
  EXPECT_EQ(list.rows()[3].level, 3);
  EXPECT_FALSE(list.rows()[3].open);
  EXPECT_TRUE(list.rows()[1].open);

  list.Show("\\\\srv\\share\\", "\\\\srv\\share\\x");
  // A share is one root row with server and share together; it is not split into a row for the
  // server.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"\\\\srv\\share\\", "x"}));
  EXPECT_EQ(list.OpenPath(), "\\\\srv\\share\\x");
}

TEST(FolderListTest, TheSystemListingHasHiddenFoldersAndLinksButNoFiles) {
  testing::ScratchFolder scratch;
  namespace fs = std::filesystem;
  fs::create_directories(PathFromUtf8(scratch.File(".wine")));
  fs::create_directories(PathFromUtf8(scratch.File("routes")));
  std::ofstream(PathFromUtf8(scratch.File("a.ace"))) << "x";
#ifndef _WIN32
  // Left out on Windows, where making a symbolic link can need a special right.
  fs::create_directory_symlink(PathFromUtf8(scratch.File("routes")),
                               PathFromUtf8(scratch.File("linked")));
#endif
  std::optional<std::vector<std::string>> names = SystemSubfolders(scratch.path());
  ASSERT_TRUE(names.has_value());
  // The order in which a system lists a folder is not fixed, so the names are sorted before they
  // are compared.
  std::sort(names->begin(), names->end());
#ifdef _WIN32
  EXPECT_EQ(*names, (std::vector<std::string>{".wine", "routes"}));
#else
  EXPECT_EQ(*names, (std::vector<std::string>{".wine", "linked", "routes"}));
#endif
  // A missing folder must give no value, not an empty list, because that is how FolderList tells
  // an unlistable folder from one without subfolders.
  EXPECT_FALSE(SystemSubfolders(scratch.File("missing")).has_value());

#ifdef _WIN32
  // A folder deeper than Windows' old limit of 260 characters lists its own
  // subfolders, not those of another folder.
  std::string deep = scratch.path();
  // Each turn adds a separator and 40 letters, so the path ends between 300 and 340 characters.
  // The folders are made one by one because CreateDirectoryW creates only the last part of a path.
  while (deep.size() < 300) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(CreateDirectoryW(WidePath(deep).c_str(), nullptr)) << deep;
  }
  ASSERT_TRUE(CreateDirectoryW(WidePath(deep + "\\inner").c_str(), nullptr));
  // "inner" exists only at the bottom, so a path cut short on the way would list other names or
  // none.
  EXPECT_EQ(SystemSubfolders(deep), (std::vector<std::string>{"inner"}));
#endif

  // On the system's own separator, the rows name full paths.
  FolderList list;
  // The scratch folder is given as volume and as open folder, so it is row 0 and its first
  // subfolder is row 1.
  list.Show(scratch.path(), scratch.path());
  ASSERT_GE(list.rows().size(), 2u);
  EXPECT_EQ(list.rows()[1].path, scratch.File(list.rows()[1].name));
}

}  // namespace
}  // namespace dideroz
