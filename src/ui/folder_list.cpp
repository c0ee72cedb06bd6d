/*
 * Keeps the rows of a folder tree and one selection in it. Show and OpenRow change chain_, the
 * folder names below the root, and Rebuild then makes the rows again from it and from what the
 * lister returns. Row i, for i up to the chain's length, is the folder reached by the first i
 * names, and the subfolders follow; OpenRow and Press count on this order. Select, Type and the
 * plain movement keys change the selection without listing anything.
 */
#include "ui/folder_list.h"

#include <algorithm>
#include <utility>

#include "core/file_error.h"
#include "core/platform.h"
#include "pass/folder_walk.h"

namespace dideroz {

namespace {

// ASCII letters only; other bytes, such as those of UTF-8 names, must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view name, std::string_view prefix) {
  if (prefix.size() > name.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(name[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> SystemSubfolders(const std::string& folder) {
  try {
    // Only a FileError counts as an unlistable folder; other exceptions reach the caller.
    return ListSubfolders(folder);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

FolderList::FolderList(SubfolderLister lister, char separator)
    : lister_(std::move(lister)), separator_(separator) {
  // One empty row stands in until Show is called, so that the row count less one and the selected
  // row are valid from the start.
  rows_.push_back(FolderRow{});
}

void FolderList::Show(const std::string& root, const std::string& folder) {
  root_ = root;
  chain_.clear();
  const auto isSeparator = [this](char c) { return c == separator_ || c == '/'; };
  // Without its trailing separators a root of "/" becomes empty and matches any path that starts
  // with one, while "/mnt/a" does not take in "/mnt/ab", whose next character is no separator.
  std::string rootPart = root_;
  while (!rootPart.empty() && isSeparator(rootPart.back())) rootPart.pop_back();
  // Inside the root: the root itself, or the root and a separator, then more.
  const bool inside =
      folder.compare(0, rootPart.size(), rootPart) == 0 &&
      (folder.size() == rootPart.size() || isSeparator(folder[rootPart.size()]));
  if (inside) {
    std::size_t at = rootPart.size();
    while (at < folder.size()) {
      while (at < folder.size() && isSeparator(folder[at])) ++at;
      std::size_t end = at;
      while (end < folder.size() && !isSeparator(folder[end])) ++end;
      const std::string part = folder.substr(at, end - at);
      if (part == "..") {
        // At the root ".." has nothing to remove, so a path cannot climb above it: "/a/../../b"
        // under "/" opens "/b".
        if (!chain_.empty()) chain_.pop_back();
      } else if (!part.empty() && part != ".") {
        chain_.push_back(part);
      }
      at = end;
    }
  }
  Rebuild(PathOf(chain_.size()));
}

std::string FolderList::PathOf(std::size_t chainLength) const {
  std::string path = root_;
  for (std::size_t i = 0; i < chainLength; ++i) {
    // A root such as "/" or "C:\" brings its own separator, and a second one would make paths that
    // differ from those of the rows.
    if (path.empty() || (path.back() != separator_ && path.back() != '/')) path += separator_;
    path += chain_[i];
  }
  return path;
}

void FolderList::Rebuild(const std::string& keep) {
  rows_.clear();
  // One row more than the chain has names, because the root is row 0.
  for (std::size_t i = 0; i <= chain_.size(); ++i) {
    rows_.push_back(FolderRow{i == 0 ? root_ : chain_[i - 1], PathOf(i), static_cast<int>(i),
                              true});
  }
  const std::string open = PathOf(chain_.size());
  std::optional<std::vector<std::string>> names = lister_(open);
  // An empty listing is not a failure: the folder just has no subfolder rows. Either way the chain
  // stays on show, so the user can go back up.
  unlistable_ = !names.has_value();
  if (names) {
    std::sort(names->begin(), names->end(),
              [](const std::string& a, const std::string& b) { return NameOrderLess(a, b); });
    const std::string prefix =
        open.empty() || open.back() == separator_ || open.back() == '/' ? open
                                                                         : open + separator_;
    for (std::string& name : *names) {
      rows_.push_back(FolderRow{name, prefix + name, static_cast<int>(chain_.size()) + 1, false});
    }
  }
  selected_ = chain_.size();
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].path == keep) selected_ = row;
  }
}

void FolderList::Select(std::size_t row) { selected_ = std::min(row, rows_.size() - 1); }

void FolderList::OpenRow(std::size_t row) {
  // The list is never empty, so the last row is a valid limit.
  row = std::min(row, rows_.size() - 1);
  if (rows_[row].open) {
    // A row on the chain has as many names before it as its own number: opening row 0 empties the
    // chain and leaves the root.
    chain_.resize(row);
  } else {
    // A subfolder row is a child of the open folder, so its name extends the chain. It is copied
    // before Rebuild clears the rows.
    chain_.push_back(rows_[row].name);
  }
  Rebuild(PathOf(chain_.size()));
}

void FolderList::Press(FolderKey key, std::size_t pageRows) {
  const std::size_t last = rows_.size() - 1;
  // A page moves one row less than is visible, so one row stays in view for context; the floor of
  // 2 makes it move at least one row.
  const std::size_t page = std::max<std::size_t>(pageRows, 2) - 1;
  switch (key) {
    case FolderKey::Up:
      if (selected_ > 0) --selected_;
      break;
    case FolderKey::Down:
      if (selected_ < last) ++selected_;
      break;
    case FolderKey::PageUp:
      selected_ = selected_ > page ? selected_ - page : 0;
      break;
    case FolderKey::PageDown:
      selected_ = std::min(selected_ + page, last);
      break;
    case FolderKey::Home:
      selected_ = 0;
      break;
    case FolderKey::End:
      selected_ = last;
      break;
    case FolderKey::Parent:
      if (!rows_[selected_].open) {
        // From a subfolder the folder above is the open one, which is opened again and so
        // selected.
        OpenRow(chain_.size());
      } else if (selected_ > 0) {
        OpenRow(selected_ - 1);
      }
      break;
    case FolderKey::Open:
      if (selected_ == chain_.size()) {
        // The first subfolder is the row after the open folder; with none, the open folder is the
        // last row and the selection stays.
        if (selected_ < last) ++selected_;
      } else {
        OpenRow(selected_);
      }
      break;
    case FolderKey::Fold:
      if (rows_[selected_].open) OpenRow(selected_);
      break;
  }
}

bool FolderList::Type(std::string_view prefix) {
  if (prefix.empty()) return false;
  const std::size_t count = rows_.size();
  // A single letter starts after the selection, so pressing it again goes on to the next match.
  // The search wraps and tries the selected row last.
  const std::size_t first = prefix.size() > 1 ? selected_ : selected_ + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t row = (first + i) % count;
    if (StartsWithNoCase(rows_[row].name, prefix)) {
      selected_ = row;
      return true;
    }
  }
  return false;
}

void FolderList::Refresh() { Rebuild(SelectedPath()); }

int RowIndent(int level, int deepest, int width, int step, int iconWidth, int nameRoom) {
  if (level <= 0 || deepest <= 0) return 0;
  const int room = std::max(0, width - iconWidth - nameRoom);
  if (deepest * step <= room) return level * step;
  // Multiplied before dividing to keep the fraction: with 44 pixels of room and a deepest level of
  // 4, level 2 gets 22 and level 4 the full 44.
  return level * room / deepest;
}

}  // namespace dideroz
