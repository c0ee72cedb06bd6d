#include "pass/folder_walk.h"

#include <algorithm>
#include <utility>

#include "core/file_error.h"
#include "core/platform.h"

namespace dideroz {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are compared folded to upper case, as Windows file systems order
// them, so an underscore sorts after the letters.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A path below a walked folder, spelt as std::filesystem spelt it before:
// the folder's path as given, then the system's separator unless it ends
// in one.
std::string JoinedPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || last == kPathSeparator) return folder + name;
  return folder + kPathSeparator + name;
}

}  // namespace

bool HasAceExtension(std::string_view name) {
  constexpr std::string_view kExtension = ".ace";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    if (LowerAscii(tail[i]) != kExtension[i]) return false;
  }
  return true;
}

bool NameOrderLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

FolderWalk::FolderWalk(std::string root, bool includeSubfolders)
    : pendingRoot_(std::move(root)), includeSubfolders_(includeSubfolders) {}

std::optional<WalkStep> FolderWalk::Next() {
  std::string enter;
  FolderHandle folder;
  std::optional<std::string> unlistable;
  if (pendingRoot_) {
    enter = std::move(*pendingRoot_);
    pendingRoot_.reset();
    try {
      OpenFolder(enter, folder);
    } catch (const FileError& error) {
      unlistable = error.reason();
    }
  } else {
    for (;;) {
      if (stack_.empty()) return std::nullopt;
      Frame& frame = stack_.back();
      if (frame.nextFolder < frame.folders.size()) {
        Entry& next = frame.folders[frame.nextFolder++];
        enter = std::move(next.path);
        try {
          OpenSubfolder(frame.folder, next.name, false, folder);
        } catch (const FileError& error) {
          unlistable = error.reason();
        }
        break;
      }
      if (frame.nextFile < frame.files.size()) {
        Entry& file = frame.files[frame.nextFile++];
        return WalkStep{WalkStep::Kind::File, std::move(file.name), std::move(file.path),
                        std::nullopt, file.link};
      }
      stack_.pop_back();
    }
  }

  // Entering a folder lists it. Subfolders are real folders only; a link to
  // a folder is left out. Files are regular files, links to them, and links
  // whose target cannot be examined. Only .ace files are kept.
  WalkStep step{WalkStep::Kind::Folder, std::string(), enter, std::nullopt};
  if (unlistable) {
    step.unlistable = std::move(unlistable);
    return step;
  }
  Frame frame;
  try {
    for (FolderEntry& entry : ListFolder(folder)) {
      if (entry.kind == FolderEntry::Kind::Folder) {
        if (includeSubfolders_) {
          std::string path = JoinedPath(enter, entry.name);
          frame.folders.push_back({std::move(entry.name), std::move(path), false});
        }
      } else if (entry.kind == FolderEntry::Kind::File && HasAceExtension(entry.name)) {
        std::string path = JoinedPath(enter, entry.name);
        frame.files.push_back({std::move(entry.name), std::move(path), entry.link});
      }
    }
  } catch (const FileError& error) {
    step.unlistable = error.reason();
    return step;
  }
  const auto byName = [](const Entry& a, const Entry& b) { return NameOrderLess(a.name, b.name); };
  std::sort(frame.folders.begin(), frame.folders.end(), byName);
  std::sort(frame.files.begin(), frame.files.end(), byName);
  frame.folder = std::move(folder);
  stack_.push_back(std::move(frame));
  return step;
}

PassItem PassItemOf(WalkStep&& step) {
  if (step.kind == WalkStep::Kind::Folder) {
    if (step.unlistable) return UnlistableFolder{std::move(step.path), std::move(*step.unlistable)};
    return FolderEntered{std::move(step.path)};
  }
  return PassFile{0, std::move(step.name), std::move(step.path), {}, !step.link};
}

}  // namespace dideroz
