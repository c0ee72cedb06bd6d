#include "pass/folder_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/utf8_path.h"

namespace dideroz {

namespace {

namespace fs = std::filesystem;

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are compared folded to upper case, as Windows file systems order
// them, so an underscore sorts after the letters.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string NameOf(const fs::path& p) { return Utf8FromPath(p.filename()); }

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
  if (pendingRoot_) {
    enter = std::move(*pendingRoot_);
    pendingRoot_.reset();
  } else {
    for (;;) {
      if (stack_.empty()) return std::nullopt;
      Frame& frame = stack_.back();
      if (frame.nextFolder < frame.folders.size()) {
        enter = std::move(frame.folders[frame.nextFolder++].path);
        break;
      }
      if (frame.nextFile < frame.files.size()) {
        Entry& file = frame.files[frame.nextFile++];
        return WalkStep{WalkStep::Kind::File, std::move(file.name), std::move(file.path),
                        std::nullopt};
      }
      stack_.pop_back();
    }
  }

  // Entering a folder lists it. Subfolders are real folders only; a link to
  // a folder is left out. Files are regular files, links to them, and links
  // whose target cannot be examined. Only .ace files are kept.
  WalkStep step{WalkStep::Kind::Folder, std::string(), enter, std::nullopt};
  Frame frame;
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(enter), ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string name = NameOf(entry.path());
    std::error_code typeError;
    const fs::file_status own = entry.symlink_status(typeError);
    bool isFile = false;
    if (typeError) {
      isFile = true;
    } else if (fs::is_directory(own)) {
      if (includeSubfolders_) frame.folders.push_back({std::move(name), Utf8FromPath(entry.path())});
      continue;
    } else if (fs::is_regular_file(own)) {
      isFile = true;
    } else if (fs::is_symlink(own)) {
      // Pipes and devices behind a link are left out too: opening a pipe
      // would wait forever.
      const fs::file_status target = entry.status(typeError);
      isFile = typeError || fs::is_regular_file(target) || !fs::exists(target);
    }
    if (isFile && HasAceExtension(name)) {
      frame.files.push_back({std::move(name), Utf8FromPath(entry.path())});
    }
  }
  if (ec) {
    step.unlistable = ec.message();
    return step;
  }
  const auto byName = [](const Entry& a, const Entry& b) { return NameOrderLess(a.name, b.name); };
  std::sort(frame.folders.begin(), frame.folders.end(), byName);
  std::sort(frame.files.begin(), frame.files.end(), byName);
  stack_.push_back(std::move(frame));
  return step;
}

}  // namespace dideroz
