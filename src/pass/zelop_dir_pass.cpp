#include "pass/zelop_dir_pass.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "core/rebuild.h"
#include "core/file_error.h"
#include "core/probe.h"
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

struct Entry {
  std::string name;  // without folder
  std::string path;  // full path
};

struct FolderListing {
  std::vector<Entry> folders;
  std::vector<Entry> files;
};

std::string NameOf(const fs::path& p) { return Utf8FromPath(p.filename()); }

// Reads a folder's entries, sorted. Subfolders are real folders only; a link
// to a folder is left out. Files are regular files, links to them, and links
// whose target cannot be examined (so that the user learns why). Devices,
// pipes and sockets are left out: opening a pipe would wait forever.
// Returns the system's reason when the folder cannot be listed.
std::optional<std::string> ListFolder(const std::string& folder, FolderListing& out) {
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(folder), ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    const fs::file_status own = entry.symlink_status(typeError);
    if (typeError) {
      out.files.push_back({NameOf(entry.path()), Utf8FromPath(entry.path())});
      continue;
    }
    if (fs::is_directory(own)) {
      out.folders.push_back({NameOf(entry.path()), Utf8FromPath(entry.path())});
      continue;
    }
    if (fs::is_regular_file(own)) {
      out.files.push_back({NameOf(entry.path()), Utf8FromPath(entry.path())});
      continue;
    }
    if (fs::is_symlink(own)) {
      const fs::file_status target = entry.status(typeError);
      if (typeError || fs::is_regular_file(target) || !fs::exists(target)) {
        out.files.push_back({NameOf(entry.path()), Utf8FromPath(entry.path())});
      }
    }
  }
  if (ec) return ec.message();

  const auto byName = [](const Entry& a, const Entry& b) { return NameOrderLess(a.name, b.name); };
  std::sort(out.folders.begin(), out.folders.end(), byName);
  std::sort(out.files.begin(), out.files.end(), byName);
  return std::nullopt;
}

std::string Line(std::string text) {
  text += kLogLineEnd;
  return text;
}

// The reason of a failed file service, naming the file only when it is not
// the texture itself (a temporary file, say).
std::string ReasonFor(const FileError& error, const std::string& texturePath) {
  if (error.path().empty() || error.path() == texturePath) return error.reason();
  return error.path() + ": " + error.reason();
}

// Runs `work` on one texture; the reason it failed, or nothing. What one
// file can cause (a failed file service, a size beyond memory) is caught
// here, so one bad entry never ends a pass.
template <typename Work>
std::optional<std::string> FailureOf(const std::string& texturePath, Work work) {
  try {
    work();
  } catch (const FileError& error) {
    return ReasonFor(error, texturePath);
  } catch (const std::bad_alloc&) {
    // A texture too large for this machine's memory: the file is untouched,
    // and the other files may well fit.
    return std::string("not enough memory");
  }
  return std::nullopt;
}

std::optional<Message> CountsMessage(std::int32_t foundCount, const char* doneText,
                                     std::int32_t doneCount, std::size_t logCharacters) {
  if (logCharacters <= kLongLogCharacters) return std::nullopt;
  std::string text = ".ace files found: " + std::to_string(foundCount);
  text += kLogLineEnd;
  text += doneText + std::to_string(doneCount);
  return Message{std::move(text), Icon::Information, Buttons::Ok, Answer::Ok};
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

DirectoryPass::DirectoryPass(PassSettings settings, Messenger& messenger, PassHooks hooks)
    : settings_(settings), messenger_(messenger), hooks_(std::move(hooks)) {}

void DirectoryPass::Log(std::string_view piece) {
  if (hooks_.log) hooks_.log(piece);
}

void DirectoryPass::Header(Kind kind, const std::string& root) {
  std::string header = kind == Kind::Scan ? "Scanning " : "Zelopping files in ";
  header += root;
  if (settings_.includeSubfolders) header += " and subdirectories";
  header += "...";
  Log(Line(std::move(header)));
}

PassCounts DirectoryPass::Scan(const std::string& root) {
  PassCounts counts;
  Header(Kind::Scan, root);
  ScanFolder(root, counts.foundCount, counts.acceptedCount);
  Log(Line("ace files found: " + std::to_string(counts.foundCount)));
  Log(Line("ace files to zelop: " + std::to_string(counts.acceptedCount)));
  return counts;
}

PassCounts DirectoryPass::Zelop(const std::string& root) {
  PassCounts counts;
  Header(Kind::Zelop, root);
  ZelopFolder(root, counts.foundCount, counts.zeloppedCount);
  return counts;
}

void DirectoryPass::ScanFolder(const std::string& path, std::int32_t& foundCount,
                               std::int32_t& acceptedCount) {
  Folder(Kind::Scan, path, foundCount, acceptedCount);
}

void DirectoryPass::ZelopFolder(const std::string& path, std::int32_t& foundCount,
                                std::int32_t& zeloppedCount) {
  Folder(Kind::Zelop, path, foundCount, zeloppedCount);
}

void DirectoryPass::Folder(Kind kind, const std::string& path, std::int32_t& foundCount,
                           std::int32_t& doneCount) {
  Log(Line(path));
  FolderListing listing;
  if (const std::optional<std::string> reason = ListFolder(path, listing)) {
    Log(Line("  cannot list this folder: " + *reason));
    return;
  }
  if (settings_.includeSubfolders) {
    for (const Entry& subfolder : listing.folders) {
      Folder(kind, subfolder.path, foundCount, doneCount);
    }
  }
  for (const Entry& file : listing.files) {
    if (!HasAceExtension(file.name)) continue;
    File(kind, file.name, file.path, doneCount);
    ++foundCount;
  }
}

void DirectoryPass::File(Kind kind, const std::string& name, const std::string& path,
                         std::int32_t& doneCount) {
  Log("  " + name);
  const RebuildOptions options = hooks_.beforeFile ? hooks_.beforeFile() : RebuildOptions{};

  std::int16_t code = 0;
  bool accepted = false;
  // The probe that throws: a file it cannot read is logged with the reason.
  const std::optional<std::string> unreadable =
      FailureOf(path, [&] { accepted = ProbeAceFile(path, code, settings_.addMipsTo1024s); });
  if (unreadable) {
    Log(Line("  cannot read this file: " + *unreadable));
    return;
  }
  Log("  " + DescribeAceType(code));

  if (kind == Kind::Scan) {
    if (accepted) ++doneCount;
    Log(Line(accepted ? "  : can/will be zelopped!" : "  : cannot/will not be zelopped"));
    return;
  }

  bool zelopped = false;
  if (accepted) {
    const std::optional<std::string> failure =
        FailureOf(path, [&] { zelopped = DiderOz(path, options, messenger_); });
    if (failure) {
      Log(Line("  : not zelopped: " + *failure));
      return;
    }
  }
  if (zelopped) ++doneCount;
  Log(Line(zelopped ? "  : zelopped!" : "  : not zelopped"));
}

void PassLog::Append(std::string_view piece) {
  text_.append(piece);
  // Count characters, not bytes: UTF-8 continuation bytes do not start one.
  for (const char c : piece) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++characters_;
  }
}

void PassLog::Clear() {
  text_.clear();
  characters_ = 0;
}

std::optional<Message> ScanCountsMessage(const PassCounts& counts,
                                         std::size_t logCharacters) {
  return CountsMessage(counts.foundCount, ".ace files to zelop: ", counts.acceptedCount,
                       logCharacters);
}

std::optional<Message> ZelopCountsMessage(const PassCounts& counts,
                                          std::size_t logCharacters) {
  return CountsMessage(counts.foundCount, ".ace files zelopped: ", counts.zeloppedCount,
                       logCharacters);
}

const char* const kMip1024sWarning =
    "Adding mips to all 1024x1024 files encountered could cause special .ace files "
    "such as cab backgrounds and route loading screens to be mipped, which could "
    "cause problems in Train Simulator.  Continue?";

bool Mip1024sClicked(bool checked, Messenger& messenger, Settings& settings) {
  if (!checked) {
    settings.AddMipsTo1024s = false;
    return false;
  }
  const Answer answer = messenger.Show(
      Message{kMip1024sWarning, Icon::Information, Buttons::YesNo, Answer::Yes});
  settings.AddMipsTo1024s = answer == Answer::Yes;
  return settings.AddMipsTo1024s;
}

bool VolumeIsUsable(const std::vector<VolumeState>& volumes, std::string_view chosenRoot) {
  for (const VolumeState& volume : volumes) {
    if (volume.root == chosenRoot) return volume.ready && volume.bytesAvailable > 8;
  }
  return false;
}

std::string VolumeHolding(const std::vector<VolumeState>& volumes, std::string_view path) {
  const VolumeState* best = nullptr;
  if (path.empty()) return std::string();
  for (const VolumeState& volume : volumes) {
    std::string_view root = volume.root;
    // "/" and "/media/cd/" hold what lies below them as "/media/cd" does.
    if (root.ends_with('/')) root.remove_suffix(1);
    const bool holds = path == volume.root || path == root ||
                       (path.starts_with(root) && path.size() > root.size() &&
                        path[root.size()] == '/');
    if (holds && (best == nullptr || volume.root.size() > best->root.size())) best = &volume;
  }
  return best == nullptr ? std::string() : best->root;
}

ZelopDirLayout DesignedZelopDirLayout() {
  ZelopDirLayout layout;
  layout.drive1 = {120, 120, 2055, 315};
  layout.dir1 = {120, 480, 2055, 2340};
  layout.text1 = {120, 480, 2055, 2340};
  layout.label1 = {2280, 120, 1935, 255};
  layout.lblClear = {6600, 120, 855, 255};
  layout.txtOutput = {2280, 360, 5175, 2460};
  layout.chkProcessSubdirs = {120, 2880, 1935, 255};
  layout.chkCompression = {120, 3120, 1935, 255};
  layout.chkMip1024s = {120, 3360, 2055, 255};
  layout.cmdScan = {6360, 2880, 1095, 375};
  layout.cmdZelopDir = {6360, 3360, 1095, 375};
  return layout;
}

ZelopDirLayout ZelopDirLayoutFor(int innerWidthUnits, int innerHeightUnits) {
  const int w = std::max(innerWidthUnits, 6700);
  const int h = std::max(innerHeightUnits, 2500);
  ZelopDirLayout layout = DesignedZelopDirLayout();
  layout.txtOutput.width = w - 2385;
  layout.txtOutput.height = h - 1365;
  layout.dir1.height = h - 1485;
  layout.text1.height = layout.dir1.height;
  layout.cmdZelopDir.left = w - 1200;
  layout.cmdZelopDir.top = h - 465;
  layout.cmdScan.left = w - 1200;
  layout.cmdScan.top = h - 945;
  layout.chkProcessSubdirs.top = h - 945;
  layout.chkCompression.top = h - 705;
  layout.chkMip1024s.top = h - 465;
  layout.lblClear.left = w - 960;
  return layout;
}

}  // namespace dideroz
