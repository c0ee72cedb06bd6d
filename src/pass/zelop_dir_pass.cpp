/*
 * Runs a scan or a rebuild over a folder tree, logs it and counts the files. Scans and rebuilds
 * alike go through Folder, which gives the runner a walk and a task for each file, then stores the
 * run's summary for the stop line. A file's log line is built in pieces: the walk logs the name
 * without a line end, then the task adds the type and a verdict that ends the line.
 */
#include "pass/zelop_dir_pass.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "pass/texture_task.h"

namespace dideroz {

namespace {

std::string Line(std::string text) {
  text += kLogLineEnd;
  return text;
}

// The walk of the pass's folder tree, as FolderWalk walks it.
class DirectoryWalk final : public PassSource {
 public:
  DirectoryWalk(const std::string& root, bool includeSubfolders) : walk_(root, includeSubfolders) {}

  std::optional<PassItem> Next() override {
    std::optional<WalkStep> step = walk_.Next();
    if (!step) return std::nullopt;
    return PassItemOf(std::move(*step));
  }

 private:
  FolderWalk walk_;
};

}  // namespace

// The runner starts with empty hooks; the caller's are kept in hooks_, and Folder wraps them
// afresh for each run.
DirectoryPass::DirectoryPass(PassSettings settings, Messenger& messenger, RunnerHooks hooks)
    : settings_(settings),
      hooks_(std::move(hooks)),
      runner_(settings.workers, messenger, RunnerHooks{}) {}

void DirectoryPass::Log(std::string_view piece) {
  if (hooks_.log) hooks_.log(piece);
}

// A line for each folder (and the reason when it cannot be listed), and
// each file's name, which leads its line.
void DirectoryPass::Walked(const PassItem& item) {
  if (const auto* folder = std::get_if<FolderEntered>(&item)) {
    Log(Line(folder->path));
  } else if (const auto* unlistable = std::get_if<UnlistableFolder>(&item)) {
    std::string reason = "  ";
    reason.append(kCannotListFolder).append(unlistable->reason);
    Log(Line(unlistable->path) + Line(reason));
  } else if (const auto* file = std::get_if<PassFile>(&item)) {
    Log("  " + file->name);
  }
  if (hooks_.walked) hooks_.walked(item);
}

void DirectoryPass::Header(Kind kind, const std::string& root) {
  Log(Line(PassHeaderText(kind == Kind::Scan, root, settings_.includeSubfolders)));
}

// Reads what Folder stored, so it must come after the run; a run that was not stopped logs nothing
// here.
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

// Adds to the caller's counters without clearing them, so several folders can be summed; Scan
// starts them at zero. Neither header nor stop line is logged on this path.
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
  // Changes go into a copy because Walked and the wrapper below still call the caller's functions
  // through hooks_; wrapping hooks_ itself would make them call themselves.
  RunnerHooks hooks = hooks_;
  hooks.walked = [this](const PassItem& item) { Walked(item); };
  const FileResult counted = kind == Kind::Scan ? FileResult::Accepted : FileResult::Rebuilt;
  // Every outcome reported here counts as found, but only the pass's own success counts as done: a
  // scan reporting Accepted, Unreadable and Accepted adds 3 and 2. The captures refer to this
  // call's variables, so the hook serves this run only and must be replaced before the next.
  hooks.fileDone = [&](const FileOutcome& outcome) {
    if (outcome.result == counted) ++doneCount;
    ++foundCount;
    if (hooks_.fileDone) hooks_.fileDone(outcome);
  };
  runner_.SetHooks(std::move(hooks));

  const bool subfolders = settings_.includeSubfolders;
  const PassSourceFactory walk = [path, subfolders] {
    return std::make_unique<DirectoryWalk>(path, subfolders);
  };
  const FileTask task = [this, kind](const PassFile& file, const RebuildOptions& options,
                                     FileContext& context) {
    return kind == Kind::Scan ? ScanFile(file, context) : ZelopFile(file, options, context);
  };
  last_ = runner_.Run(walk, task);
  stopped_ = last_.stopped;
}

// Logs through the context, not through Log, because tasks run on the worker pool while the log
// must keep walk order.
FileOutcome DirectoryPass::ScanFile(const PassFile& file, FileContext& context) const {
  TextureWork work;
  work.action = FileAction::Probe;
  work.addMipsTo1024s = settings_.addMipsTo1024s;
  const FileOutcome outcome = WorkOnTexture(file, work);
  // A file the probe cannot read is logged with the reason.
  if (outcome.result == FileResult::Unreadable) {
    context.Log(Line("  cannot read this file: " + outcome.reason));
    return outcome;
  }
  context.Log("  " + outcome.description);
  context.Log(Line(outcome.result == FileResult::Accepted ? "  : can/will be zelopped!"
                                                           : "  : cannot/will not be zelopped"));
  return outcome;
}

FileOutcome DirectoryPass::ZelopFile(const PassFile& file, const RebuildOptions& options,
                                     FileContext& context) const {
  TextureWork work;
  work.action = FileAction::Rebuild;
  work.rebuild = options;
  work.addMipsTo1024s = settings_.addMipsTo1024s;
  // A loader that is not null sends the messages to the user; the fields that count only without
  // one keep their defaults.
  work.loader = &context.messenger();
  // The type is in the log before the loader shows a message.
  const FileOutcome outcome = WorkOnTexture(
      file, work, [&context](const FileOutcome& probed) { context.Log("  " + probed.description); });
  // The callback has already logged the type, except for an unreadable file, whose reason follows
  // its name directly. Each branch must end the line, or the next file's name would join it.
  switch (outcome.result) {
    case FileResult::Unreadable:
      context.Log(Line("  cannot read this file: " + outcome.reason));
      break;
    case FileResult::Failed:
      context.Log(Line("  : not zelopped: " + outcome.reason));
      break;
    case FileResult::Rebuilt:
      context.Log(Line("  : zelopped!"));
      break;
    default:  // refused, or the rebuild gave up
      context.Log(Line("  : not zelopped"));
      break;
  }
  return outcome;
}

}  // namespace dideroz
