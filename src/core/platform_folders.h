// Folders held open while they are worked in, and their listing. Part of
// core/platform.h.
#ifndef DIDEROZ_CORE_PLATFORM_FOLDERS_H_
#define DIDEROZ_CORE_PLATFORM_FOLDERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dideroz {

// 0 for success, else the system's own code (errno on POSIX, the code of
// GetLastError on Windows).
using SystemError = int;

// A folder by its path and, where the caller holds it open, by its handle.
// The calls that take one work relative to the handle where there is one
// (POSIX descriptors), so a folder renamed or swapped for a link meanwhile
// never carries a file elsewhere, and a path beyond the system's limit
// works; on Windows they go by the path.
struct FolderRef {
  FolderRef(std::string folderPath) : path(std::move(folderPath)) {}  // NOLINT: a path is a folder
  FolderRef(std::string folderPath, std::intptr_t folderHandle)
      : path(std::move(folderPath)), handle(folderHandle) {}
  std::string path;
  std::intptr_t handle = -1;
};

// A folder held open; closed when the object goes.
class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  bool IsOpen() const { return handle_ != -1; }
  const std::string& path() const { return path_; }
  FolderRef ref() const { return FolderRef(path_, handle_); }

  friend struct FolderHandleAccess;

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
};

// Opens the folder `path` names (links followed, as any use of the path
// would), however long the path. On Windows the handle goes unused by the
// calls, which take paths, but holds the folder: nobody renames or removes
// it (or a folder above it) while it is held. Throws FileError.
void OpenFolder(const std::string& path, FolderHandle& folder);
// Opens the folder `name` in `parent`, never through a link ("a link, which
// is not followed here"); with `make`, creates it first when it is missing
// (a folder made at the same moment by someone else is as good). Throws
// FileError naming the subfolder.
void OpenSubfolder(const FolderHandle& parent, const std::string& name, bool make,
                   FolderHandle& subfolder);

// An entry of a listed folder.
struct FolderEntry {
  enum class Kind {
    Folder,  // a folder itself, not a link to one
    File,    // a regular file, a link to one, or a link whose target cannot
             // be examined (so that whoever opens it can say why it fails)
    Other,   // devices, pipes, sockets, and links to anything else
  };
  std::string name;
  Kind kind = Kind::Other;
  bool link = false;  // a symbolic link (to a file, for Kind::File)
};
// The entries of a folder in the order the system gives them, without "."
// and "..". Throws FileError naming the folder.
std::vector<FolderEntry> ListFolder(const FolderHandle& folder);

// The names of the subfolders of the folder `path` names, hidden ones
// included, in the order the system gives them: what a person choosing a
// folder is shown. Unlike ListFolder, a link to a folder counts as a folder
// (a user who keeps a route behind one wants to choose it), and on Windows
// so does every entry the system marks as a folder; an empty drive's root,
// which has not even "." to list, has none. On Windows a drive without a
// medium fails without a box from the system, and a path past the old limit
// of 260 characters lists that very folder. Throws FileError naming the
// folder.
std::vector<std::string> ListSubfolders(const std::string& path);

// The bytes an ordinary user may still write on the volume that holds the
// folder `root` (at most the largest signed 64-bit count); nothing when the
// system cannot tell, as for a folder that is not there or a drive without
// a medium (which fails without a box from the system).
std::optional<std::int64_t> VolumeBytesAvailable(const std::string& root);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_FOLDERS_H_
