/*
 * Works out the rows of a directory list from path text alone. FolderChain finds the root and adds
 * one folder at a time; DirListItems turns that chain into indented rows and puts the subfolders
 * after it. The chain holds at least the root, even for empty input, and DirListItems relies on
 * that when it takes the last entry.
 */
#include "ui/folder_chain.h"

#include <algorithm>
#include <cctype>

namespace dideroz {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::vector<std::string> FolderChain(const std::string& input) {
  std::string path = input;
  std::replace(path.begin(), path.end(), '/', '\\');
  // The root: "C:\" or "\\server\share\" (or a bare "\" of the current drive).
  std::size_t rootEnd = 0;
  if (path.size() >= 2 && path[1] == ':') {
    // Only "C:" is taken; the separator is added below, so "C:" and "C:\" both give the root
    // "C:\".
    rootEnd = 2;
  } else if (path.rfind("\\\\", 0) == 0) {
    // In "\\server\share\a" the search from 2 passes the leading pair and finds the separators at
    // 8 and 14, so the root ends after the share's name.
    const std::size_t server = path.find('\\', 2);
    const std::size_t share = server == std::string::npos ? std::string::npos : path.find('\\', server + 1);
    rootEnd = share == std::string::npos ? path.size() : share;
  }
  std::string root = path.substr(0, rootEnd) + "\\";
  std::vector<std::string> chain{root};
  std::string current = root;
  std::size_t start = rootEnd;
  while (start < path.size()) {
    while (start < path.size() && path[start] == '\\') ++start;
    if (start >= path.size()) break;
    const std::size_t end = std::min(path.find('\\', start), path.size());
    // The root already ends in a separator, the later folders do not.
    if (current.back() != '\\') current += '\\';
    current += path.substr(start, end - start);
    chain.push_back(current);
    start = end;
  }
  return chain;
}

std::vector<DirListItem> DirListItems(const std::string& path,
                                      const std::vector<std::string>& subfolders) {
  const std::vector<std::string> chain = FolderChain(path);
  std::vector<DirListItem> items;
  items.reserve(chain.size() + subfolders.size());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::string& folder = chain[i];
    // The root has no name after its last separator, so it is shown whole.
    const std::string label =
        i == 0 ? folder : folder.substr(folder.find_last_of('\\') + 1);
    items.push_back(DirListItem{label, folder, static_cast<int>(i), i + 1 == chain.size()});
  }
  const std::string& here = chain.back();
  for (const std::string& name : subfolders) {
    const std::string full = here.back() == '\\' ? here + name : here + "\\" + name;
    items.push_back(DirListItem{name, full, static_cast<int>(chain.size()), false});
  }
  return items;
}

void SortFolderNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto lowerLess = [](char x, char y) { return Lower(x) < Lower(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lowerLess)) return true;
    // Both directions are tried, so only names equal but for case reach the byte comparison:
    // "Maps" comes before "maps".
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), lowerLess)) return false;
    return a < b;
  });
}

char DriveLetterOf(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

}  // namespace dideroz
