#include "cli/batch_mode.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/batch_work.h"
#include "cli/command_line.h"
#include "cli/json_text.h"
#include "cli/progress_line.h"
#include "core/file_services.h"
#include "core/messages.h"
#include "core/platform.h"
#include "core/utf8_path.h"
#include "pass/folder_walk.h"
#include "pass/pass_runner.h"

namespace dideroz {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The walk tells the report about folders through the runner's log, which
// hands its pieces over in walk order, between the files' outcomes. Each
// piece is one event: a tag, then the path and a reason split by a NUL,
// which no path holds.
enum class Event : char {
  RootBegins = 'R',  // a folder named on the command line
  RootEnds = 'E',
  Folder = 'F',      // a folder entered
  Unlistable = 'U',  // a folder that could not be listed, and why
};

std::string EventPiece(Event event, std::string_view path, std::string_view reason = {}) {
  std::string piece(1, static_cast<char>(event));
  piece.append(path);
  piece.push_back('\0');
  piece.append(reason);
  return piece;
}

// The parts one after another. (GCC 12 warns falsely about a literal
// joined to a temporary string with +.)
template <typename... Parts>
std::string Concat(const Parts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

// The path of `path` below `root`, "/" between its parts.
std::string RelativeBelow(const std::string& root, const std::string& path) {
  const std::u8string relative = PathFromUtf8(path).lexically_relative(PathFromUtf8(root)).generic_u8string();
  return std::string(relative.begin(), relative.end());
}

// True when `path` lies below the folder `folder`, as the walk writes both.
bool IsBelow(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) &&
         (path[folder.size()] == '/' || path[folder.size()] == kPathSeparator);
}

// The same folder, however it is written, for a folder that exists.
std::optional<fs::path> Canonical(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(PathFromUtf8(path), error);
  if (error) return std::nullopt;
  return canonical;
}

// The textures of the paths named, in their order: a file is one texture
// whatever its name; a folder is walked as the directory window walks it,
// its subfolders only when asked. The output folder, when it lies in a
// folder walked, is passed over, so copies are never taken for textures.
class BatchWalk final : public PassSource {
 public:
  BatchWalk(const std::vector<std::string>& paths, bool recursive,
            const std::optional<fs::path>& outputFolder)
      : paths_(paths), recursive_(recursive), outputFolder_(outputFolder) {}

  std::optional<PassItem> Next() override {
    for (;;) {
      if (walk_) {
        if (std::optional<PassItem> item = FromWalk()) return item;
        continue;
      }
      if (next_ == paths_.size()) return std::nullopt;
      const std::string& path = paths_[next_++];
      std::error_code error;
      if (fs::is_directory(PathFromUtf8(path), error)) {
        walk_.emplace(path, recursive_);
        root_ = path;
        return TextItem(EventPiece(Event::RootBegins, path));
      }
      PassFile file;
      file.name = Utf8FromPath(PathFromUtf8(path).filename());
      file.path = path;
      file.relative = file.name;
      PassItem item;
      item.file = std::move(file);
      return item;
    }
  }

 private:
  static PassItem TextItem(std::string text) {
    PassItem item;
    item.text = std::move(text);
    return item;
  }

  // The next step of the folder walk; nothing when it is a step to pass
  // over, and the root's end once the walk is over.
  std::optional<PassItem> FromWalk() {
    std::optional<WalkStep> step = walk_->Next();
    if (!step) {
      walk_.reset();
      return TextItem(EventPiece(Event::RootEnds, root_));
    }
    if (!skipped_.empty()) {
      if (IsBelow(step->path, skipped_)) return std::nullopt;
      skipped_.clear();
    }
    if (step->kind == WalkStep::Kind::Folder) {
      if (step->unlistable) return TextItem(EventPiece(Event::Unlistable, step->path, *step->unlistable));
      if (outputFolder_ && Canonical(step->path) == outputFolder_) {
        skipped_ = step->path;
        return std::nullopt;
      }
      return TextItem(EventPiece(Event::Folder, step->path));
    }
    PassFile file;
    file.name = std::move(step->name);
    file.relative = RelativeBelow(root_, step->path);
    file.path = std::move(step->path);
    file.listedAsFile = !step->link;
    PassItem item;
    item.file = std::move(file);
    return item;
  }

  const std::vector<std::string>& paths_;
  const bool recursive_;
  const std::optional<fs::path>& outputFolder_;
  std::size_t next_ = 0;
  std::optional<FolderWalk> walk_;
  std::string root_;
  std::string skipped_;  // the output folder, whose steps are passed over
};

// The counts of a run.
struct BatchCounts {
  std::int64_t found = 0;
  std::int64_t rebuilt = 0;
  std::int64_t alreadyCurrent = 0;
  std::int64_t current = 0;
  std::int64_t stale = 0;
  std::int64_t refused = 0;
  std::int64_t failed = 0;
};

const char* ResultName(FileResult result) {
  switch (result) {
    case FileResult::Rebuilt: return "rebuilt";
    case FileResult::AlreadyCurrent: return "already_current";
    case FileResult::Current: return "current";
    case FileResult::Stale: return "stale";
    case FileResult::Refused: return "refused";
    case FileResult::Accepted: return "accepted";
    case FileResult::Unreadable:
    case FileResult::NotRebuilt:
    case FileResult::Failed: return "failed";
  }
  return "failed";
}

bool IsProblem(FileResult result) {
  return result != FileResult::Rebuilt && result != FileResult::AlreadyCurrent &&
         result != FileResult::Current && result != FileResult::Accepted;
}

// A JSON member holding a text; a text that is not UTF-8 gets a second
// member with its exact bytes.
std::string JsonText(std::string_view key, std::string_view text) {
  std::string member = JsonString(key);
  member += ':';
  member += JsonString(text);
  if (!IsUtf8(text)) {
    std::string exactKey(key);
    exactKey += "_base64";
    member += ',';
    member += JsonString(exactKey);
    member += ':';
    member += JsonString(Base64(text));
  }
  return member;
}

std::string JsonTextOrNull(std::string_view key, std::string_view text) {
  if (!text.empty()) return JsonText(key, text);
  std::string member = JsonString(key);
  member += ":null";
  return member;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// Everything the run tells, on the caller's thread, in walk order.
class BatchReport {
 public:
  BatchReport(const BatchOptions& options, ProgressLine& progress)
      : options_(options), progress_(progress) {}

  void Piece(std::string_view piece) {
    if (piece.empty()) return;
    const auto event = static_cast<Event>(piece.front());
    piece.remove_prefix(1);
    const std::size_t split = piece.find('\0');
    const std::string path(piece.substr(0, split));
    const std::string reason(split == std::string_view::npos ? std::string_view{} : piece.substr(split + 1));
    switch (event) {
      case Event::RootBegins:
        rootTextures_ = 0;
        if (Verbose()) Out(Header(path));
        break;
      case Event::RootEnds:
        if (rootTextures_ == 0 && options_.verbosity != Verbosity::Quiet) {
          Err(Concat("dideroz: no .ace files in ", path, options_.recursive ? " or its subfolders\n" : "\n"));
        }
        break;
      case Event::Folder:
        if (Verbose()) Out(Concat(path, "\n"));
        break;
      case Event::Unlistable:
        ++counts_.found;
        ++counts_.failed;
        if (options_.json) {
          Out(Concat("{", JsonText("path", path), ",\"type_code\":null,\"description\":null,",
                     "\"action\":\"list\",\"result\":\"failed\",", JsonText("reason", reason), "}\n"));
        } else {
          Out(Concat(path, "  : cannot list this folder: ", reason, "\n"));
        }
        break;
    }
  }

  void File(const FileOutcome& outcome) {
    ++counts_.found;
    ++rootTextures_;
    Count(outcome.result);
    if (options_.json) {
      Out(JsonLine(outcome));
    } else if (options_.verbosity != Verbosity::Quiet || IsProblem(outcome.result)) {
      Out(TextLine(outcome));
    }
  }

  void Progress(const PassProgress& progress) {
    if (options_.verbosity != Verbosity::Quiet) progress_.Show(Concat("dideroz: ", ProgressText(progress)));
  }

  // The summary; the exit status.
  int Finish(double seconds) {
    progress_.Clear();
    if (options_.json) {
      Out(JsonSummary(seconds));
    } else if (options_.verbosity != Verbosity::Quiet) {
      Out(TextSummary(seconds));
    }
    const bool allWell = counts_.refused == 0 && counts_.failed == 0 && counts_.stale == 0;
    return allWell ? kExitRebuilt : kExitNotRebuilt;
  }

  bool Verbose() const { return options_.verbosity == Verbosity::Verbose && !options_.json; }

 private:
  void Out(const std::string& line) { progress_.PrintOut(line); }
  void Err(const std::string& line) { progress_.PrintErr(line); }

  std::string Header(const std::string& root) const {
    return Concat(options_.check ? "Scanning " : "Zelopping files in ", root,
                  options_.recursive ? " and subdirectories" : "", "...\n");
  }

  void Count(FileResult result) {
    switch (result) {
      case FileResult::Rebuilt: ++counts_.rebuilt; break;
      case FileResult::AlreadyCurrent: ++counts_.alreadyCurrent; break;
      case FileResult::Current: ++counts_.current; break;
      case FileResult::Stale: ++counts_.stale; break;
      case FileResult::Refused: ++counts_.refused; break;
      case FileResult::Accepted: break;
      case FileResult::Unreadable:
      case FileResult::NotRebuilt:
      case FileResult::Failed: ++counts_.failed; break;
    }
  }

  // The directory window's line for the file, with its full path.
  std::string TextLine(const FileOutcome& outcome) const {
    const std::string& path = outcome.file.path;
    if (outcome.result == FileResult::Unreadable) {
      return Concat(path, "  : cannot read this file: ", outcome.reason, "\n");
    }
    std::string line = Concat(path, "  ", outcome.description, "  ");
    const std::string copy = outcome.written.empty() ? std::string() : Concat(", written to ", outcome.written);
    switch (outcome.result) {
      case FileResult::Current: line += ": can/will be zelopped!  mips current"; break;
      case FileResult::Stale: line += ": can/will be zelopped!  stale mips"; break;
      case FileResult::Accepted: line += ": can/will be zelopped!"; break;
      case FileResult::Refused:
        line += options_.check ? ": cannot/will not be zelopped" : ": not zelopped";
        break;
      case FileResult::Rebuilt: line += Concat(": zelopped!", copy); break;
      case FileResult::AlreadyCurrent: line += Concat(": already current", copy); break;
      case FileResult::Unreadable:
      case FileResult::NotRebuilt:
      case FileResult::Failed:
        line += Concat(options_.check ? ": cannot check: " : ": not zelopped: ", outcome.reason);
        break;
    }
    line += '\n';
    return line;
  }

  std::string JsonLine(const FileOutcome& outcome) const {
    const bool read = outcome.result != FileResult::Unreadable;
    std::string line = Concat("{", JsonText("path", outcome.file.path));
    line += ",\"type_code\":";
    line += read ? std::to_string(outcome.code) : std::string("null");
    line += ',';
    line += read ? JsonText("description", outcome.description) : std::string("\"description\":null");
    line += Concat(",\"action\":\"", options_.check ? "check" : "rebuild", "\"");
    line += Concat(",\"result\":\"", ResultName(outcome.result), "\",");
    line += JsonTextOrNull("reason", outcome.reason);
    if (options_.output) line += Concat(",", JsonTextOrNull("output", outcome.written));
    line += "}\n";
    return line;
  }

  std::string TextSummary(double seconds) const {
    std::string text = Concat(std::to_string(counts_.found), counts_.found == 1 ? " texture: " : " textures: ");
    if (options_.check) {
      text += Concat(std::to_string(counts_.current), " current, ", std::to_string(counts_.stale),
                     " stale, ");
    } else {
      text += Concat(std::to_string(counts_.rebuilt), " rebuilt, ",
                     std::to_string(counts_.alreadyCurrent), " already current, ");
    }
    text += Concat(std::to_string(counts_.refused), " refused, ", std::to_string(counts_.failed),
                   " failed in ", Seconds(seconds), " s\n");
    return text;
  }

  std::string JsonSummary(double seconds) const {
    std::string text = Concat("{\"summary\":{\"action\":\"", options_.check ? "check" : "rebuild", "\"");
    const auto member = [&text](const char* key, std::int64_t value) {
      text += Concat(",\"", key, "\":", std::to_string(value));
    };
    member("found", counts_.found);
    member("rebuilt", counts_.rebuilt);
    member("already_current", counts_.alreadyCurrent);
    member("current", counts_.current);
    member("stale", counts_.stale);
    member("refused", counts_.refused);
    member("failed", counts_.failed);
    text += Concat(",\"elapsed_seconds\":", Seconds(seconds), "}}\n");
    return text;
  }

  const BatchOptions& options_;
  ProgressLine& progress_;
  BatchCounts counts_;
  std::int64_t rootTextures_ = 0;
};

}  // namespace

int RunBatch(const BatchOptions& options, const BatchStreams& streams) {
  const Clock::time_point start = Clock::now();
  BatchWork work;
  work.check = options.check;
  work.rebuild = RebuildOptions{!options.uncompressed, options.mask};
  work.addMipsTo1024s = options.addMipsTo1024s;
  work.force = options.force;
  work.outputRoot = options.output;
  const std::optional<fs::path> outputFolder =
      options.output ? Canonical(*options.output) : std::nullopt;

  ProgressLine progress(streams.out, streams.err,
                        streams.progress && options.verbosity != Verbosity::Quiet);
  BatchReport report(options, progress);
  RunnerHooks hooks;
  hooks.log = [&report](std::string_view piece) { report.Piece(piece); };
  hooks.fileDone = [&report](const FileOutcome& outcome) { report.File(outcome); };
  hooks.progress = [&report](const PassProgress& state) { report.Progress(state); };
  DefaultAnswerMessenger messenger;  // the tasks keep the loader's texts themselves
  PassRunner runner(options.jobs, messenger, std::move(hooks));

  const PassSourceFactory walk = [&options, &outputFolder] {
    return std::make_unique<BatchWalk>(options.paths, options.recursive, outputFolder);
  };
  const FileTask task = [&work](const PassFile& file, const RebuildOptions&, FileContext&) {
    return WorkOnTexture(file, work);
  };
  try {
    runner.Run(walk, task);
  } catch (const std::exception& error) {
    progress.Clear();
    streams.err << "dideroz: " << error.what() << '\n';
    return kExitNotRebuilt;
  }
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return report.Finish(elapsed.count());
}

int RunBatchCommandLine(const std::vector<std::string>& arguments, const BatchStreams& streams) {
  const BatchCommandLine commandLine = ParseBatchCommandLine(arguments);
  if (!commandLine.options) {
    streams.out << commandLine.out;
    streams.err << commandLine.err;
    streams.out.flush();
    return commandLine.status;
  }
  return RunBatch(*commandLine.options, streams);
}

}  // namespace dideroz
