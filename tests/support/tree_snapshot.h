// What lies below a folder, to tell that a run left alone what it should,
// and a text with every occurrence of one part replaced, to compare the
// logs of runs over folders at different paths.
#ifndef DIDEROZ_TESTS_SUPPORT_TREE_SNAPSHOT_H_
#define DIDEROZ_TESTS_SUPPORT_TREE_SNAPSHOT_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace dideroz::testing {

using TreeEntries = std::map<std::string, std::vector<std::uint8_t>>;

enum class Entries {
  All,           // files with their bytes, links with their targets, folders
  RegularFiles,  // files only, no link
};

// The entries below `root` by their paths below it ("/" between the parts):
// a file with its bytes, a link (never followed) with its target, a folder
// with "/" behind its path and no bytes. A file left behind or changed
// shows.
inline TreeEntries Snapshot(const std::string& root, Entries entries = Entries::All) {
  namespace fs = std::filesystem;
  TreeEntries found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      if (entries == Entries::RegularFiles) continue;
      const std::string target = fs::read_symlink(it->path()).string();
      found[relative] = std::vector<std::uint8_t>(target.begin(), target.end());
    } else if (it->is_regular_file()) {
      found[relative] = ReadBytes(it->path().string());
    } else if (entries == Entries::All) {
      found[relative + "/"] = {};
    }
  }
  return found;
}

// `text` with every `from` replaced by `to`, left to right.
inline std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_SUPPORT_TREE_SNAPSHOT_H_
