// The engine of every pass over many textures, with or without a window: a
// walk decides the order, a pool of workers works the files, and one reorder
// buffer gives everything back in walk order before anything is logged,
// counted or shown. One worker and sixteen therefore report the same text,
// the same outcomes and the same messages in the same order; only the moment
// each piece arrives changes.
//
// Threads: Run() blocks its caller. Every hook and every message is called on
// the caller's thread; workers only run the file tasks. A caller that must
// stay responsive (a window) runs Run() on a thread of its own and forwards
// the hooks to where it needs them.
#ifndef DIDEROZ_PASS_PASS_RUNNER_H_
#define DIDEROZ_PASS_PASS_RUNNER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/messages.h"
#include "core/settings.h"

namespace dideroz {

// A file the walk has found.
struct PassFile {
  std::int64_t index = 0;  // its place in walk order, 0 for the first file
  std::string name;        // without folder
  std::string path;        // full path
  // Its path below the folder the walk started from, "/" between the parts,
  // for a pass that writes copies elsewhere instead of in place; may be
  // left empty by a pass that rebuilds in place.
  std::string relative = {};
  // Found by a folder walk as a file that is no symbolic link: a link at
  // its name when it is opened was put there since, and is not followed.
  bool listedAsFile = false;
};

// The steps of a pass's walk besides its files. A root is a folder named
// for the pass, whose walk lies between its two steps.
struct RootBegins {
  std::string path;
};
struct FolderEntered {
  std::string path;
};
struct UnlistableFolder {
  std::string path;
  std::string reason;  // the system's reason
};
struct RootEnds {
  std::string path;
};

// One step of a pass's walk: a folder event, or a file to work on (the
// runner numbers the files).
using PassItem = std::variant<RootBegins, FolderEntered, UnlistableFolder, RootEnds, PassFile>;

// The walk a pass follows. Next() is called on the runner's thread, and only
// when the runner has room to start the file it may return, so a lazy walk
// lists no further ahead than the work in flight.
class PassSource {
 public:
  virtual ~PassSource() = default;
  virtual std::optional<PassItem> Next() = 0;
};
// Makes a fresh walk from the start. The runner makes two: the one it works
// through, and one that only counts the files on a thread of its own, so
// that progress can say how many there are before the pass reaches them.
using PassSourceFactory = std::function<std::unique_ptr<PassSource>()>;

// What was done with a file, and how it ended.
enum class FileAction {
  Probe,    // read to tell what it is and whether it can be rebuilt
  Rebuild,  // rebuilt in place when the probe accepted it
  Check,    // probed, and its lower levels compared with a rebuild's; nothing
            // is written
};
enum class FileResult {
  Accepted,    // the probe accepted it (nothing else was asked)
  Refused,     // the probe refused it; the file is untouched
  Unreadable,  // it could not be read; `reason` says why
  Rebuilt,     // rebuilt and replaced
  NotRebuilt,  // accepted, but the rebuild gave up (the loader refused it,
               // or compression failed); the file is untouched
  Failed,      // a file service failed during the rebuild; `reason` says
               // why; the file is untouched
  AlreadyCurrent,  // a rebuild would write exactly the bytes the file
                   // holds, so it was left untouched
  Current,     // checked: its lower levels equal a rebuild's
  Stale,       // checked: its lower levels differ from a rebuild's
};

// The end of one file's task, as the pass reports it.
struct FileOutcome {
  PassFile file;
  FileAction action = FileAction::Probe;
  std::int16_t code = 0;    // the ace type code (0 when unreadable)
  std::string description;  // DescribeAceType(code); empty when unreadable
  FileResult result = FileResult::Refused;
  std::string reason;       // for Unreadable and Failed
  std::string written = {};  // where a copy of the rebuilt texture went, when
                             // it was not rebuilt in place
  // For a DXT1 texture checked: the PSNR of its lower levels against the
  // chain a rebuild encodes; infinity when they equal it.
  std::optional<double> psnrDb = {};
  // The texture's size before the task and the size of what it holds
  // after it (or of its copy); -1 where it is not known.
  std::int64_t bytesBefore = -1;
  std::int64_t bytesAfter = -1;
};

// What a file's task may do while it runs on a worker.
class FileContext {
 public:
  // Appends to the log, behind everything of the files before this one.
  virtual void Log(std::string_view piece) = 0;
  // Shows messages on the runner's thread, one at a time, once every file
  // before this one is finished and its messages shown, and waits for the
  // answer: the order a pass of one worker would show them in.
  virtual Messenger& messenger() = 0;

 protected:
  ~FileContext() = default;
};

// A file's work. Runs on a worker, for one file at a time, with the options
// the runner read for the file just before. What one file can cause is best
// turned into its outcome; an exception ends the pass (see Run).
using FileTask =
    std::function<FileOutcome(const PassFile& file, const RebuildOptions& options,
                              FileContext& context)>;

// How far a pass has come.
struct PassProgress {
  std::int64_t done = 0;        // files finished and reported, in walk order
  std::int64_t found = 0;       // files counted so far (at least `done`)
  bool foundComplete = false;   // the count has seen the whole walk
  // The time left, once it can be estimated: the count is complete and the
  // first round of files is done.
  std::optional<double> secondsLeft;
  std::int64_t bytesDone = 0;   // sizes of the files done
  std::int64_t bytesFound = 0;  // sizes of the files counted (at least `bytesDone`)
};

// The time left of a pass that has taken `elapsedSeconds` so far: what is
// left of the bytes found at the rate of the bytes done, since a texture
// takes time by its size (small ones first would otherwise promise far too
// little). The count of files stands in while no byte is done. Public for
// its tests; the runner alone estimates.
double EstimateSecondsLeft(double elapsedSeconds, std::int64_t done, std::int64_t found,
                           std::int64_t bytesDone, std::int64_t bytesFound);

// "120 of 2000 files, about 3 min left": for a caption or a progress line.
std::string ProgressText(const PassProgress& progress);

// What the runner reports, all on the caller's thread, in walk order. Each
// may be left empty.
struct RunnerHooks {
  // Each step of the walk, before anything its file's task logs (a file
  // comes numbered).
  std::function<void(const PassItem& item)> walked;
  // Each piece of log text as it becomes final; line ends are in the pieces.
  std::function<void(std::string_view piece)> log;
  // Before each file's task starts: the options for that file. Called in
  // walk order, once the file's step has been reported when the file is the
  // earliest one not finished (always so with one worker). When empty, the
  // task gets default options.
  std::function<RebuildOptions(const PassFile& file)> beforeFile;
  // Each file's outcome, after its log pieces.
  std::function<void(const FileOutcome& outcome)> fileDone;
  // After each file's outcome, and once when the count is complete: when
  // the counting walk has seen its end, or when the pass's own walk is
  // over, whichever comes first; so a walk that is over always gets it
  // before Run returns.
  std::function<void(const PassProgress& progress)> progress;
  // Once, before the first file, when the system gave fewer threads than
  // workers were asked for: the pass goes on with the `workers` threads it
  // has, or, with none, on the caller's own thread alone.
  std::function<void(int workers, int asked)> fewerWorkers;
};

// How a run ended.
struct RunSummary {
  std::int64_t done = 0;   // files finished
  std::int64_t found = 0;  // files of the whole walk as far as it was counted
  bool stopped = false;    // a stop came before the walk was over
};

// A bound on the memory the files in flight may take together. Before a
// file starts, `need` (called on the runner's thread, in walk order; it
// must not throw) tells what its task will take; a file that does not fit
// beside those in flight waits until enough of them finish, and no file
// behind it starts first. A file that needs more than the whole budget
// runs alone. The output is the same for every budget.
struct MemoryBudget {
  std::uint64_t bytes = 0;  // 0: no bound
  std::function<std::uint64_t(const PassFile& file)> need;
};

// Reads a memory size: a whole number of bytes, or one with the suffix
// K, M, G or T (powers of 1024; "KiB", "MB" and the like are the same),
// e.g. "500M" or "2GiB". Nothing for anything else, 0 or beyond 2^64.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text);

class PassRunner {
 public:
  // `workers`: files worked at once; 0 means one per processor this
  // process may run on (DefaultWorkers), 1 works them one after another.
  // `messenger` shows the tasks' messages; it and the hooks' targets must
  // outlive the runner.
  PassRunner(int workers, Messenger& messenger, RunnerHooks hooks);
  ~PassRunner();
  PassRunner(const PassRunner&) = delete;
  PassRunner& operator=(const PassRunner&) = delete;

  // Works through the walk and returns when every file started is finished
  // and reported. After a stop it starts no new file and walks no further,
  // nor does the count beside it; the files in flight finish and are
  // reported. When a task throws, no file starts after that, the files
  // before it are reported, and Run rethrows once every worker is idle, so
  // no file is left half done. When a hook or the messenger throws, the
  // pass stops the same way, no further hook is called, and the tasks'
  // messages get their default answers.
  // The factory may be called from two threads at once.
  RunSummary Run(const PassSourceFactory& source, const FileTask& task);

  // Replaces the hooks, between runs.
  void SetHooks(RunnerHooks hooks) { hooks_ = std::move(hooks); }
  // Sets the memory budget of later runs; none by default.
  void SetMemoryBudget(MemoryBudget budget) { budget_ = std::move(budget); }

  // Asks the pass to stop: from any thread, at any time, also from a hook.
  // It holds for every later run of this runner.
  void RequestStop() { stop_.store(true); }

  int workers() const { return workers_; }

  // The number of workers when 0 is asked for: the processors of the
  // process's CPU affinity (a process started under taskset, or in a
  // container limited to some cores, gets only those), at least 1.
  static int DefaultWorkers();

 private:
  int workers_;
  Messenger& messenger_;
  RunnerHooks hooks_;
  MemoryBudget budget_;
  std::atomic<bool> stop_{false};
};

}  // namespace dideroz

#endif  // DIDEROZ_PASS_PASS_RUNNER_H_
