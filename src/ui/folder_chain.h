// The directory list drawn the classic Windows way: the chain of folders
// from the drive's root down to the current folder, each a step further in,
// then the current folder's subfolders one step further still. Windows
// paths ("C:\Routes\My Route"), as text; no file is touched here.
#ifndef DIDEROZ_UI_FOLDER_CHAIN_H_
#define DIDEROZ_UI_FOLDER_CHAIN_H_

#include <string>
#include <vector>

namespace dideroz {

struct DirListItem {
  std::string label;  // what the list shows: "C:\" for the root, else the folder's name
  std::string path;   // the folder's full path
  int indent = 0;     // steps in from the left edge
  bool current = false;
};

// The folders from the root of `path` down to `path` itself, full paths:
// "C:\", "C:\Routes", "C:\Routes\My Route". A root of the form
// "\\server\share\" counts as one step. Trailing separators are dropped
// (except the root's own); "/" counts as "\".
std::vector<std::string> FolderChain(const std::string& path);

// The list's items for the current folder `path` with its subfolders'
// names, which are shown in the order given.
std::vector<DirListItem> DirListItems(const std::string& path,
                                      const std::vector<std::string>& subfolders);

// Sorts folder names as the list shows them: without regard to letter case
// (ASCII), ties by their bytes.
void SortFolderNames(std::vector<std::string>& names);

// The drive letter of a path ("C:\..." gives 'C'), upper case; 0 for none.
char DriveLetterOf(const std::string& path);

}  // namespace dideroz

#endif  // DIDEROZ_UI_FOLDER_CHAIN_H_
