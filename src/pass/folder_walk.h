// The walk of a folder tree that every pass over many textures follows: which
// folders and files, in which order, and what becomes of a folder that
// cannot be listed. The walk is lazy, so a folder is listed only when the
// pass reaches it, as a pass that works one file after another would.
#ifndef DIDEROZ_PASS_FOLDER_WALK_H_
#define DIDEROZ_PASS_FOLDER_WALK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "pass/pass_runner.h"

namespace dideroz {

// True when the last four characters of a file name, in lower case, are
// ".ace" (a name of four characters or fewer is compared whole).
bool HasAceExtension(std::string_view name);

// The order in which a pass takes the entries of a folder: by name without
// regard to letter case, exact bytes breaking ties, so every run logs alike.
bool NameOrderLess(std::string_view a, std::string_view b);

// One step of the walk.
struct WalkStep {
  enum class Kind {
    Folder,  // a folder is entered; `unlistable` holds the reason when it
             // cannot be listed (the walk then leaves it at once)
    File,    // an .ace file of the folder entered last
  };
  Kind kind = Kind::Folder;
  std::string name;  // a file's name without folder; empty for a folder
  std::string path;  // full path
  std::optional<std::string> unlistable;
  // A file that was a symbolic link when its folder was listed; one that
  // was not and is a link when it is opened has been swapped since.
  bool link = false;
};

// A step of the walk as a pass takes it: a folder entered or one that
// cannot be listed, or a file, named as the walk found it.
PassItem PassItemOf(WalkStep&& step);

// The walk from `root`: the root folder, then (when subfolders are included)
// each subfolder's whole walk before the folder's own .ace files. Folders
// and files are taken in name order; links to folders are not followed (a
// loop would never end), links to files count as the files they point to,
// and a link whose target cannot be examined is a file too, so the pass can
// say why it cannot be read. Devices, pipes and sockets are left out. Each
// folder is opened from the one above it and never through a link, so a
// folder swapped for a link meanwhile cannot lead the walk elsewhere, and
// paths of any length are walked.
class FolderWalk {
 public:
  FolderWalk(std::string root, bool includeSubfolders);

  // The next step, or nothing once the walk is over. Lists a folder when
  // its step is taken, not before.
  std::optional<WalkStep> Next();

 private:
  struct Entry {
    std::string name;
    std::string path;
    bool link = false;
  };
  struct Frame {
    FolderHandle folder;  // held open: its subfolders are opened from it
    std::vector<Entry> folders;
    std::vector<Entry> files;
    std::size_t nextFolder = 0;
    std::size_t nextFile = 0;
  };

  std::optional<std::string> pendingRoot_;
  bool includeSubfolders_;
  std::vector<Frame> stack_;
};

}  // namespace dideroz

#endif  // DIDEROZ_PASS_FOLDER_WALK_H_
