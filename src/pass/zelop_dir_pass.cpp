#include "pass/zelop_dir_pass.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "core/rebuild.h"
#include "core/file_error.h"
#include "core/probe.h"

namespace dideroz {

namespace {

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
// file can cause (a failed file service, a size beyond memory, a thread the
// system would not give) is caught here, so one bad entry never ends a
// pass; the rebuild leaves the file untouched on every such way out.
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
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

// The walk as the log shows it: a line for each folder (and the reason when
// it cannot be listed), and each file's name, which leads its line.
class WalkLog final : public PassSource {
 public:
  WalkLog(const std::string& root, bool includeSubfolders) : walk_(root, includeSubfolders) {}

  std::optional<PassItem> Next() override {
    std::optional<WalkStep> step = walk_.Next();
    if (!step) return std::nullopt;
    PassItem item;
    if (step->kind == WalkStep::Kind::Folder) {
      item.text = Line(step->path);
      if (step->unlistable) item.text += Line("  cannot list this folder: " + *step->unlistable);
      return item;
    }
    item.text = "  " + step->name;
    item.file = PassFile{0, std::move(step->name), std::move(step->path), {}, !step->link};
    return item;
  }

 private:
  FolderWalk walk_;
};

std::optional<Message> CountsMessage(std::int32_t foundCount, const char* doneText,
                                     std::int32_t doneCount, std::size_t logCharacters) {
  if (logCharacters <= kLongLogCharacters) return std::nullopt;
  std::string text = ".ace files found: " + std::to_string(foundCount);
  text += kLogLineEnd;
  text += doneText + std::to_string(doneCount);
  return Message{std::move(text), Icon::Information, Buttons::Ok, Answer::Ok};
}

}  // namespace

std::string StopLineText(std::int64_t done, std::int64_t found) {
  return "Pass stopped after " + std::to_string(done) + " of " + std::to_string(found) +
         " ace files";
}

DirectoryPass::DirectoryPass(PassSettings settings, Messenger& messenger, PassHooks hooks)
    : settings_(settings),
      hooks_(std::move(hooks)),
      runner_(settings.workers, messenger, RunnerHooks{}) {}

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

void DirectoryPass::StopLine() {
  if (stopped_) Log(Line(StopLineText(last_.done, last_.found)));
}

PassCounts DirectoryPass::Scan(const std::string& root) {
  PassCounts counts;
  Header(Kind::Scan, root);
  ScanFolder(root, counts.foundCount, counts.acceptedCount);
  StopLine();
  Log(Line("ace files found: " + std::to_string(counts.foundCount)));
  Log(Line("ace files to zelop: " + std::to_string(counts.acceptedCount)));
  return counts;
}

PassCounts DirectoryPass::Zelop(const std::string& root) {
  PassCounts counts;
  Header(Kind::Zelop, root);
  ZelopFolder(root, counts.foundCount, counts.zeloppedCount);
  StopLine();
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
  RunnerHooks hooks;
  hooks.log = hooks_.log;
  if (hooks_.beforeFile) {
    hooks.beforeFile = [this](const PassFile&) { return hooks_.beforeFile(); };
  }
  const FileResult counted = kind == Kind::Scan ? FileResult::Accepted : FileResult::Rebuilt;
  hooks.fileDone = [&](const FileOutcome& outcome) {
    if (outcome.result == counted) ++doneCount;
    ++foundCount;
    if (hooks_.fileDone) hooks_.fileDone(outcome);
  };
  hooks.progress = hooks_.progress;
  runner_.SetHooks(std::move(hooks));

  const bool subfolders = settings_.includeSubfolders;
  const PassSourceFactory walk = [path, subfolders] {
    return std::make_unique<WalkLog>(path, subfolders);
  };
  const FileTask task = [this, kind](const PassFile& file, const RebuildOptions& options,
                                     FileContext& context) {
    return kind == Kind::Scan ? ScanFile(file, context) : ZelopFile(file, options, context);
  };
  last_ = runner_.Run(walk, task);
  stopped_ = last_.stopped;
}

FileOutcome DirectoryPass::ScanFile(const PassFile& file, FileContext& context) const {
  FileOutcome outcome;
  outcome.file = file;
  outcome.action = FileAction::Probe;
  std::int16_t code = 0;
  bool accepted = false;
  // The probe that throws: a file it cannot read is logged with the reason.
  // It reads only the head of a plain file.
  const std::optional<std::string> unreadable = FailureOf(
      file.path, [&] { accepted = ProbeAceFile(file.path, code, settings_.addMipsTo1024s); });
  if (unreadable) {
    context.Log(Line("  cannot read this file: " + *unreadable));
    outcome.result = FileResult::Unreadable;
    outcome.reason = *unreadable;
    return outcome;
  }
  outcome.code = code;
  outcome.description = DescribeAceType(code);
  context.Log("  " + outcome.description);
  outcome.result = accepted ? FileResult::Accepted : FileResult::Refused;
  context.Log(Line(accepted ? "  : can/will be zelopped!" : "  : cannot/will not be zelopped"));
  return outcome;
}

FileOutcome DirectoryPass::ZelopFile(const PassFile& file, const RebuildOptions& options,
                                     FileContext& context) const {
  FileOutcome outcome;
  outcome.file = file;
  outcome.action = FileAction::Rebuild;
  ProbedTexture probed;
  const std::optional<std::string> unreadable = FailureOf(
      file.path, [&] {
        probed = ProbeForRebuild(file.path, settings_.addMipsTo1024s, TextureUse::Rebuild, !file.listedAsFile);
      });
  if (unreadable) {
    context.Log(Line("  cannot read this file: " + *unreadable));
    outcome.result = FileResult::Unreadable;
    outcome.reason = *unreadable;
    return outcome;
  }
  outcome.code = probed.code;
  outcome.description = DescribeAceType(probed.code);
  context.Log("  " + outcome.description);
  if (!probed.accepted) {
    outcome.result = FileResult::Refused;
    context.Log(Line("  : not zelopped"));
    return outcome;
  }

  bool zelopped = false;
  // The rebuild goes on from the bytes the probe read: the texture is read
  // and inflated once.
  const std::optional<std::string> failure = FailureOf(file.path, [&] {
    zelopped = DiderOz(file.path, options, context.messenger(), std::move(probed));
  });
  if (failure) {
    outcome.result = FileResult::Failed;
    outcome.reason = *failure;
    context.Log(Line("  : not zelopped: " + *failure));
    return outcome;
  }
  outcome.result = zelopped ? FileResult::Rebuilt : FileResult::NotRebuilt;
  context.Log(Line(zelopped ? "  : zelopped!" : "  : not zelopped"));
  return outcome;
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
