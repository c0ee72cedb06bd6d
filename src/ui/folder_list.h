// The directory window's folder list, apart from whatever draws it: the way
// the classic directory list of a drive shows a folder. The chain of folders
// from the volume's root down to the open folder, each one step further in,
// then the open folder's subfolders one step further still. One row is
// selected; it is the folder the passes work on, and every way of moving in
// the list (a click, a key, typing a name, a change of volume) moves that one
// selection, so what the list shows as current is always what a pass uses.
#ifndef DIDEROZ_UI_FOLDER_LIST_H_
#define DIDEROZ_UI_FOLDER_LIST_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dideroz {

#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

// The names of a folder's subfolders, hidden ones included, in any order;
// nothing when the folder cannot be listed.
using SubfolderLister =
    std::function<std::optional<std::vector<std::string>>(const std::string& folder)>;
// The system's own listing, ListSubfolders of core/platform.h: links to
// folders count as folders, since a user who keeps a route behind one wants
// to choose it, and on Windows a folder deeper than the system's old limit
// of 260 characters lists its own subfolders.
std::optional<std::vector<std::string>> SystemSubfolders(const std::string& folder);

struct FolderRow {
  std::string name;  // as shown: the root's path for the first row
  std::string path;  // full path
  int level = 0;     // steps in from the left: 0 for the root
  bool open = false;  // on the chain from the root to the open folder
};

// Keys the list understands, whichever toolkit reads them.
enum class FolderKey {
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Parent,  // Left, Backspace: fold up to the folder above the selected one
  Open,    // Right, Enter, "+": open the selected folder; on the open folder,
           // go to its first subfolder
  Fold,    // "-": fold away what lies below the selected folder
};

class FolderList {
 public:
  explicit FolderList(SubfolderLister lister = &SystemSubfolders,
                      char separator = kFolderSeparator);

  // Shows the folders of the volume at `root`, opened and selected at
  // `folder`; a folder outside `root` opens the root itself.
  void Show(const std::string& root, const std::string& folder);

  const std::vector<FolderRow>& rows() const { return rows_; }
  std::size_t selected() const { return selected_; }
  // The folder the passes use: the selected row's.
  const std::string& SelectedPath() const { return rows_[selected_].path; }
  const std::string& OpenPath() const { return rows_[chain_.size()].path; }
  // The open folder's row: the last of the chain from the root.
  std::size_t openRow() const { return chain_.size(); }
  const std::string& root() const { return rows_.front().path; }
  // True when the open folder could not be listed.
  bool unlistable() const { return unlistable_; }

  // A click: selects the row (clamped to the list).
  void Select(std::size_t row);
  // A double click: opens the row's folder and selects it.
  void OpenRow(std::size_t row);
  // `pageRows`: rows the list shows at once, for the page keys.
  void Press(FolderKey key, std::size_t pageRows = 1);
  // Typing: selects the next row whose name starts with `prefix`, without
  // regard to letter case (from the selected row itself when the prefix is
  // longer than one letter, so a name can be typed out). False when none.
  bool Type(std::string_view prefix);
  // Lists the open folder again, keeping the selection where it still is.
  void Refresh();

 private:
  std::string PathOf(std::size_t chainLength) const;
  void Rebuild(const std::string& keep);

  SubfolderLister lister_;
  char separator_;
  std::string root_;
  std::vector<std::string> chain_;  // the folders below the root to the open one
  std::vector<FolderRow> rows_;
  std::size_t selected_ = 0;
  bool unlistable_ = false;
};

// The left edge of a row's icon, in pixels from the list's left edge: a
// step per level, the steps made smaller when the list is deep so that the
// deepest row (`deepest`) still leaves `nameRoom` pixels after its icon
// (`iconWidth`) within `width`.
int RowIndent(int level, int deepest, int width, int step, int iconWidth, int nameRoom);

}  // namespace dideroz

#endif  // DIDEROZ_UI_FOLDER_LIST_H_
