#include "cli/batch_mode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <istream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "cli/batch_work.h"
#include "cli/command_line.h"
#include "cli/json_text.h"
#include "cli/progress_line.h"
#include "core/failure_reason.h"
#include "core/file_error.h"
#include "cli/shell_quote.h"
#include "core/ace_file.h"
#include "core/file_services.h"
#include "core/messages.h"
#include "core/plain_form.h"
#include "core/verified_streams.h"
#include "core/platform.h"
#include "core/utf8_path.h"
#include "pass/folder_walk.h"
#include "pass/pass_log.h"
#include "pass/pass_runner.h"

namespace dideroz {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
        return RootBegins{path};
      }
      PassFile file;
      file.name = Utf8FromPath(PathFromUtf8(path).filename());
      file.path = path;
      file.relative = file.name;
      return file;
    }
  }

 private:
  // The next step of the folder walk; nothing when it is a step to pass
  // over, and the root's end once the walk is over.
  std::optional<PassItem> FromWalk() {
    std::optional<WalkStep> step = walk_->Next();
    if (!step) {
      walk_.reset();
      return RootEnds{root_};
    }
    if (!skipped_.empty()) {
      if (IsBelow(step->path, skipped_)) return std::nullopt;
      skipped_.clear();
    }
    // The output folder is no part of what the run works on.
    if (step->kind == WalkStep::Kind::Folder && !step->unlistable && outputFolder_ &&
        Canonical(step->path) == outputFolder_) {
      skipped_ = step->path;
      return std::nullopt;
    }
    PassItem item = PassItemOf(std::move(*step));
    if (auto* file = std::get_if<PassFile>(&item)) file->relative = RelativeBelow(root_, file->path);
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

// A PSNR with two decimals; "inf" where nothing differs (in JSON a string,
// which sorts above every number).
std::string PsnrText(double db, bool json) {
  if (std::isinf(db)) return json ? "\"inf\"" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", db);
  return text;
}

std::string JsonNumber(std::int64_t value) { return value < 0 ? "null" : std::to_string(value); }

// The .ace files in the subfolders of `folder`, for a folder walked without
// -r that holds none of its own.
std::int64_t TexturesInSubfolders(const std::string& folder) {
  std::int64_t count = 0;
  FolderWalk walk(folder, true);
  while (std::optional<WalkStep> step = walk.Next()) {
    if (step->kind == WalkStep::Kind::File) ++count;
  }
  return count;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// Everything the run tells, on the caller's thread, in walk order.
class BatchReport {
 public:
  BatchReport(const BatchOptions& options, ProgressLine& progress, bool progressShown)
      : options_(options), progress_(progress), progressShown_(progressShown) {
    SetInterruptNote(StoppedNote(PassProgress{}, progressShown_));
  }
  // Under an interrupt the note stays: the interrupt's own thread ends the
  // process with it, whenever this thread gets here.
  ~BatchReport() {
    if (!InterruptRequested()) SetInterruptNote({});
  }
  BatchReport(const BatchReport&) = delete;
  BatchReport& operator=(const BatchReport&) = delete;

  // The folders of the walk; its files come through File.
  void Walked(const PassItem& item) {
    if (const auto* root = std::get_if<RootBegins>(&item)) {
      rootTextures_ = 0;
      if (Verbose()) Out(Header(root->path));
    } else if (const auto* end = std::get_if<RootEnds>(&item)) {
      if (rootTextures_ != 0) return;
      const std::string& path = end->path;
      if (const std::int64_t below = options_.recursive ? 0 : TexturesInSubfolders(path); below > 0) {
        // Nothing was done that the user asked for: not a success.
        ++unwalked_;
        Err(Concat("dideroz: no .ace files in ", NameForLine(path), "; its subfolders hold ", std::to_string(below),
                   below == 1 ? " texture" : " textures", ", which -r walks\n"));
      } else if (options_.verbosity != Verbosity::Quiet) {
        Err(Concat("dideroz: no .ace files in ", NameForLine(path), options_.recursive ? " or its subfolders\n" : "\n"));
      }
    } else if (const auto* folder = std::get_if<FolderEntered>(&item)) {
      if (Verbose()) Out(Concat(NameForLine(folder->path), "\n"));
    } else if (const auto* unlistable = std::get_if<UnlistableFolder>(&item)) {
      ++counts_.found;
      ++counts_.failed;
      const std::string& path = unlistable->path;
      if (options_.json) {
        Out(Concat("{", JsonText("path", path), ",\"type_code\":null,\"description\":null,",
                   "\"action\":\"list\",\"result\":\"failed\",", JsonText("reason", unlistable->reason),
                   ",\"bytes_before\":null,\"bytes_after\":null}\n"));
      } else {
        Out(Concat(NameForLine(path), "  failed: ", kCannotListFolder, unlistable->reason, "\n"));
      }
    }
  }

  void File(const FileOutcome& outcome) {
    if (!deflaterSaid_ && RebuildsWithoutDeflaterThread() > deflaterRefusalsBefore_) {
      deflaterSaid_ = true;
      Err("dideroz: the system gave no thread to compress beside the rebuild; "
          "compressing on the workers' own threads\n");
    }
    ++counts_.found;
    ++rootTextures_;
    Count(outcome.result);
    if (outcome.bytesBefore >= 0 && outcome.bytesAfter >= 0) {
      bytesBefore_ += outcome.bytesBefore;
      bytesAfter_ += outcome.bytesAfter;
    }
    if (options_.verbosity == Verbosity::Quiet && !IsProblem(outcome.result)) return;
    Out(options_.json ? JsonLine(outcome) : TextLine(outcome));
  }

  void Progress(const PassProgress& progress) {
    if (options_.verbosity != Verbosity::Quiet) progress_.Show(Concat("dideroz: ", ProgressText(progress)));
    SetInterruptNote(StoppedNote(progress, progressShown_));
  }

  // What an interrupt says of the run before the process ends: how far it
  // got, over the progress line, which it clears first.
  static std::string StoppedNote(const PassProgress& progress, bool overProgressLine) {
    const std::string done = std::to_string(progress.done);
    const std::string found = std::to_string(progress.found);
    return Concat(overProgressLine ? "\r\033[K" : "", "dideroz: stopped after ", done,
                  progress.foundComplete ? Concat(" of ", found, " textures")
                                         : Concat(" textures (", found, " found so far)"),
                  progress.done == 0 ? "; each is as it was\n" : "; each is rebuilt or as it was\n");
  }

  // Called on the first write that fails: the run stops as on an interrupt.
  void OnWriteError(std::function<void()> stop) { stop_ = std::move(stop); }
  int WriteError() const { return progress_.WriteError(); }

  // The summary; the exit status.
  int Finish(double seconds) {
    // A run that an interrupt stopped ends as the signal, saying how far it
    // got over the progress line; that is the interrupt's to say (a summary
    // now would race it, and the process is ending by the signal anyway).
    if (InterruptRequested()) return kExitNotRebuilt;
    SetInterruptNote({});
    progress_.Clear();
    if (WriteError() != 0) return kExitNotRebuilt;
    if (options_.json) {
      Out(JsonSummary(seconds));  // also with -q: a script reads it
    } else if (options_.verbosity != Verbosity::Quiet) {
      Out(TextSummary(seconds));
    }
    const bool allWell = counts_.refused == 0 && counts_.failed == 0 && counts_.stale == 0 && unwalked_ == 0;
    return allWell ? kExitRebuilt : kExitNotRebuilt;
  }

  bool Verbose() const { return options_.verbosity == Verbosity::Verbose && !options_.json; }

 private:
  void Out(const std::string& line) {
    progress_.PrintOut(line);
    NoteWriteError();
  }
  void Err(const std::string& line) {
    progress_.PrintErr(line);
    NoteWriteError();
  }

  void NoteWriteError() {
    if (WriteError() != 0 && stop_) std::exchange(stop_, nullptr)();
  }

  std::string Header(const std::string& root) const {
    return Concat(PassHeaderText(options_.check, NameForLine(root), options_.recursive), "\n");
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

  // The file's line: its full path, its type, and what became of it in the
  // words of the summary.
  std::string TextLine(const FileOutcome& outcome) const {
    // A name that would break the line or reach the terminal as a control
    // is quoted as a shell reads it back.
    const std::string path = NameForLine(outcome.file.path);
    if (outcome.result == FileResult::Unreadable) return Concat(path, "  failed: ", outcome.reason, "\n");
    std::string line = Concat(path, "  ", outcome.description, "  ");
    const std::string written = outcome.written.empty() ? std::string() : NameForLine(outcome.written);
    const std::string copy = written.empty() ? std::string() : Concat(", written to ", written);
    const std::string copyThere = written.empty() ? std::string() : Concat(" at ", written);
    switch (outcome.result) {
      case FileResult::Current: line += "mips current"; break;
      case FileResult::Stale: line += "stale mips"; break;
      case FileResult::Accepted: line += "can be rebuilt"; break;
      case FileResult::Refused: line += Concat("refused: ", outcome.reason); break;
      case FileResult::Rebuilt: line += Concat("rebuilt", copy); break;
      case FileResult::AlreadyCurrent: line += Concat("already current", copyThere); break;
      case FileResult::Unreadable:
      case FileResult::NotRebuilt:
      case FileResult::Failed: line += Concat("failed: ", outcome.reason); break;
    }
    if (options_.verbosity == Verbosity::Verbose && !options_.check && outcome.bytesBefore >= 0 &&
        outcome.bytesAfter >= 0) {
      line += Concat("  (", std::to_string(outcome.bytesBefore), " -> ", std::to_string(outcome.bytesAfter),
                     " bytes)");
    }
    if (outcome.psnrDb && Verbose()) line += Concat("  PSNR ", PsnrText(*outcome.psnrDb, false), " dB");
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
    if (outcome.psnrDb) line += Concat(",\"psnr_db\":", PsnrText(*outcome.psnrDb, true));
    line += Concat(",\"bytes_before\":", JsonNumber(outcome.bytesBefore), ",\"bytes_after\":",
                   JsonNumber(outcome.bytesAfter));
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
    text += Concat(std::to_string(counts_.refused), " refused, ", std::to_string(counts_.failed), " failed");
    if (!options_.check) {
      const std::int64_t change = bytesAfter_ - bytesBefore_;
      text += Concat("; ", std::to_string(bytesBefore_), " bytes before, ", std::to_string(bytesAfter_),
                     " after (", change > 0 ? "+" : "", std::to_string(change), ")");
    }
    text += Concat(" in ", Seconds(seconds), " s\n");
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
    member("bytes_before", bytesBefore_);
    member("bytes_after", bytesAfter_);
    text += Concat(",\"elapsed_seconds\":", Seconds(seconds), "}}\n");
    return text;
  }

  const BatchOptions& options_;
  ProgressLine& progress_;
  const bool progressShown_;
  std::function<void()> stop_;
  // Compressed rebuilds of the process that had no thread of their own to
  // deflate on before this run, and whether this run has said so.
  const std::uint64_t deflaterRefusalsBefore_ = RebuildsWithoutDeflaterThread();
  bool deflaterSaid_ = false;
  BatchCounts counts_;
  std::int64_t rootTextures_ = 0;
  std::int64_t unwalked_ = 0;  // folders left alone whose subfolders hold textures
  std::int64_t bytesBefore_ = 0;
  std::int64_t bytesAfter_ = 0;
};

}  // namespace

std::vector<std::string> PathsOfList(std::string_view list, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(separator), list.size());
    if (end > 0) paths.emplace_back(list.substr(0, end));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return paths;
}

namespace {

// The paths of the command line, then those of its --files-from list.
std::optional<std::vector<std::string>> PathsToWork(const BatchOptions& options, const BatchStreams& streams) {
  std::vector<std::string> paths = options.paths;
  if (!options.filesFrom) return paths;
  std::string list;
  if (*options.filesFrom == "-") {
    if (streams.in) list.assign(std::istreambuf_iterator<char>(*streams.in), std::istreambuf_iterator<char>());
  } else {
    try {
      const std::vector<std::uint8_t> bytes = ReadWholeFile(*options.filesFrom);
      list.assign(bytes.begin(), bytes.end());
    } catch (const FileError& error) {
      streams.err << "dideroz: cannot read the list " << *options.filesFrom << ": " << error.reason() << '\n';
      return std::nullopt;
    }
  }
  std::vector<std::string> listed = PathsOfList(list, options.nulSeparated);
  paths.insert(paths.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
  return paths;
}

}  // namespace

int RunBatch(const BatchOptions& options, const BatchStreams& streams) {
  const Clock::time_point start = Clock::now();
  const std::optional<std::vector<std::string>> paths = PathsToWork(options, streams);
  if (!paths) return kExitUsage;
  TextureWork work = BatchWorkOf(options);
  if (options.dxt1 && options.mask) {
    streams.err << "dideroz: -t has no meaning for DXT1 textures; they are rebuilt without it\n";
  }
  // A compressed texture that this or an earlier run wrote, or compressed
  // again and found the same, is known current from its texture alone.
  std::optional<VerifiedStreams> verified;
  if (!options.check && !options.uncompressed && !options.output) {
    verified.emplace(VerifiedStreams::DefaultPath());
    work.verified = &*verified;
  }
  const std::optional<fs::path> outputFolder =
      options.output ? Canonical(*options.output) : std::nullopt;

  const bool progressShown = streams.progress && options.verbosity != Verbosity::Quiet;
  ProgressLine progress(streams.out, streams.err, progressShown);
  BatchReport report(options, progress, progressShown);
  RunnerHooks hooks;
  hooks.walked = [&report](const PassItem& item) { report.Walked(item); };
  hooks.fileDone = [&report](const FileOutcome& outcome) { report.File(outcome); };
  hooks.progress = [&report](const PassProgress& state) { report.Progress(state); };
  hooks.fewerWorkers = [&progress](int workers, int asked) {
    progress.PrintErr(Concat("dideroz: the system gave threads for only ", std::to_string(workers), " of ",
                             std::to_string(asked), " workers; going on with ",
                             workers == 0 ? std::string("the main thread alone") : std::to_string(workers),
                             "\n"));
  };
  DefaultAnswerMessenger messenger;  // the tasks keep the loader's texts themselves
  PassRunner runner(options.jobs, messenger, std::move(hooks));
  // A reader that has gone, or a full disk under the output, stops the run
  // as an interrupt does: the textures being rebuilt are finished, no other
  // is started, and nothing more is written.
  report.OnWriteError([&runner] { runner.RequestStop(); });
  // The textures in flight share half of the memory that is available, or
  // what --memory says. Where every worker's largest texture fits, no head
  // needs reading for it.
  const std::uint64_t budget = options.memory.value_or(AvailableMemoryBytes() / 2);
  if (budget != 0 &&
      budget / LargestRebuildMemoryNeed() < static_cast<std::uint64_t>(runner.workers())) {
    runner.SetMemoryBudget(MemoryBudget{
        budget, [](const PassFile& file) { return RebuildMemoryNeedOf(file.path); }});
  }

  const PassSourceFactory walk = [&options, &paths, &outputFolder] {
    return std::make_unique<BatchWalk>(*paths, options.recursive, outputFolder);
  };
  const FileTask task = [&work](const PassFile& file, const RebuildOptions&, FileContext&) {
    return WorkOnTexture(file, work);
  };
  std::string failure;
  try {
    runner.Run(walk, task);
  } catch (const std::exception&) {
    failure = FailureReason(std::current_exception());
  }
  if (!failure.empty()) {
    // The pass ended early, every texture in flight finished; the summary
    // still tells what was done.
    progress.PrintErr(Concat("dideroz: ", failure, "\n"));
  }
  if (verified) verified->Save();
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  const int status = failure.empty() ? report.Finish(elapsed.count())
                                     : std::max(report.Finish(elapsed.count()), kExitNotRebuilt);
  if (const int error = progress.WriteError()) {
    // A closed pipe is the reader's choice (`dideroz -r --json tree | head`):
    // the status a shell shows for it, and not a word more.
    if (IsClosedOutput(error)) return kExitClosedOutput;
    streams.err << "dideroz: write error: " << std::strerror(error) << '\n';
    streams.err.flush();
    return kExitNotRebuilt;
  }
  return status;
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
