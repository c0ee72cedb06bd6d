// The pass runner: a pass on many workers reports exactly what one worker
// reports (log, files, counts, messages), stops cleanly, and never loses a
// file or a thread to an exception.
#include "pass/pass_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pass/zelop_dir_pass.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "support/zelop_dir_fixtures.h"
#include "walk_log.h"

namespace dideroz {
namespace {

namespace fs = std::filesystem;
using testing::AcceptedTexture;
using testing::Containerize;
using testing::Lines;
using testing::Plant;
using testing::ReadBytes;
using testing::ReplacedAll;
using testing::Snapshot;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::TextureWithoutMips;

// A route with what a pass meets: subfolders, plain and compressed textures
// of every alpha type and several sizes, refused files, a link to nothing,
// a folder that goes away while the pass runs, and a texture that cannot be
// replaced in the middle of the others.
void PlantRoute(const std::string& root) {
  const std::int32_t sides[] = {8, 16, 32, 64};
  const std::int16_t alphas[] = {0, 1, 8};
  for (int i = 0; i < 12; ++i) {
    const auto seed = static_cast<std::uint32_t>(i);
    std::vector<std::uint8_t> bytes = AcceptedTexture(sides[i % 4], alphas[i % 3], seed);
    if (i % 2 == 1) bytes = Containerize(bytes);
    Plant(root + "/a/t" + std::to_string(10 + i) + ".ace", bytes);
    Plant(root + "/z" + std::to_string(10 + i) + ".ace", bytes);
  }
  Plant(root + "/a/b/deep.ace", Containerize(AcceptedTexture(32, 8, 40)));
  Plant(root + "/a/b/nomips.ace", TextureWithoutMips(16, 0));
  Plant(root + "/gone/lost.ace", AcceptedTexture(8, 0));
  fs::create_directories(root + "/empty");
  Plant(root + "/locked.ace", AcceptedTexture(16, 1, 41));
  fs::permissions(root + "/locked.ace", fs::perms::owner_read | fs::perms::group_read);
  Plant(root + "/text.ace", {'n', 'o', 't', ' ', 'a', 'c', 'e'});
  fs::create_symlink(root + "/nowhere", root + "/dangling.ace");
}

struct PassRun {
  std::string log;
  PassCounts counts;
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<FileResult> results;
};

// One pass over a freshly planted route at the same path each time, so the
// logs compare byte for byte.
PassRun RunOverRoute(bool rebuild, int workers) {
  static ScratchFolder scratch;
  const std::string root = scratch.File("route");
  fs::remove_all(root);
  PlantRoute(root);
  PassRun run;
  ScriptedMessenger messenger;
  RunnerHooks hooks;
  hooks.log = [&run](std::string_view piece) { run.log.append(piece); };
  bool first = true;
  hooks.beforeFile = [&](const PassFile&) {
    // Listed with the root, gone before the pass reaches it.
    if (first) fs::remove_all(root + "/gone");
    first = false;
    return RebuildOptions{true, true};
  };
  hooks.fileDone = [&run](const FileOutcome& outcome) { run.results.push_back(outcome.result); };
  DirectoryPass pass(PassSettings{true, false, workers}, messenger, std::move(hooks));
  run.counts = rebuild ? pass.Zelop(root) : pass.Scan(root);
  run.files = Snapshot(root);
  EXPECT_TRUE(messenger.shown().empty());
  return run;
}

TEST(PassRunnerParityTest, ManyWorkersLogAndRebuildExactlyAsOne) {
  for (const bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "rebuild" : "scan");
    const PassRun sequential = RunOverRoute(rebuild, 1);
    // The route does hold what it is meant to: each kind of failure is there.
    for (const char* expected :
         {"  cannot list this folder: No such file or directory",
          "  dangling.ace  cannot read this file: No such file or directory",
          "  nomips.ace  24-bit, no alpha (cab bitmap)  : ", "  text.ace  unknown (0)  : "}) {
      EXPECT_NE(sequential.log.find(expected), std::string::npos) << expected;
    }
    if (rebuild) {
      EXPECT_NE(sequential.log.find("  locked.ace  24-bit, trans  : not zelopped: Permission denied"),
                std::string::npos);
      EXPECT_EQ(sequential.counts.zeloppedCount, 25);
    }
    EXPECT_EQ(sequential.counts.foundCount, 29);

    for (const int workers : {2, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const PassRun parallel = RunOverRoute(rebuild, workers);
      EXPECT_EQ(parallel.log, sequential.log);
      EXPECT_EQ(parallel.counts.foundCount, sequential.counts.foundCount);
      EXPECT_EQ(parallel.counts.acceptedCount, sequential.counts.acceptedCount);
      EXPECT_EQ(parallel.counts.zeloppedCount, sequential.counts.zeloppedCount);
      EXPECT_EQ(parallel.results, sequential.results);
      // Every file byte for byte, and nothing left beside them.
      EXPECT_TRUE(parallel.files == sequential.files);
    }
  }
}

// Records each message with the log as it stood when the message came.
class LogWatchingMessenger : public Messenger {
 public:
  LogWatchingMessenger(const std::string& log, std::deque<Answer> script)
      : log_(log), inner_(std::move(script)) {}
  Answer Show(const Message& message) override {
    seen.push_back(message.text + " | " + log_);
    return inner_.Show(message);
  }
  std::vector<std::string> seen;

 private:
  const std::string& log_;
  ScriptedMessenger inner_;
};

// A walk of numbered files, a folder line every seventh item.
class NumberedSource : public PassSource {
 public:
  explicit NumberedSource(int files) : files_(files) {}
  std::optional<PassItem> Next() override {
    if (file_ == files_) return std::nullopt;
    if (++step_ % 7 == 0) return FolderEntered{"folder " + std::to_string(step_)};
    const std::string name = "f" + std::to_string(file_++);
    return PassFile{0, name, name};
  }

 private:
  int files_;
  int file_ = 0;
  int step_ = 0;
};

PassSourceFactory Numbered(int files) {
  return [files] { return std::make_unique<NumberedSource>(files); };
}

struct MessageRun {
  std::string log;
  std::vector<std::string> seen;
  int askedBeforeEarlierFinished = 0;
};

// Files ask questions while earlier files are still at work: later files
// are quicker, so with many workers they ask first.
MessageRun RunAskingFiles(int workers) {
  constexpr int kFiles = 30;
  MessageRun run;
  std::deque<Answer> script;
  for (int i = 0; i < 20; ++i) script.push_back(i % 3 == 0 ? Answer::No : Answer::Yes);
  LogWatchingMessenger messenger(run.log, script);
  RunnerHooks hooks;
  hooks.log = [&run](std::string_view piece) { run.log.append(piece); };
  hooks.walked = testing::WalkLog(hooks.log);
  std::atomic<int> finished[kFiles] = {};
  std::atomic<int> early{0};
  PassRunner runner(workers, messenger, std::move(hooks));
  runner.Run(Numbered(kFiles), [&](const PassFile& file, const RebuildOptions&,
                                   FileContext& context) {
    const auto i = static_cast<int>(file.index);
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (kFiles - i)));
    context.Log("  working");
    if (i % 3 == 0) {
      for (int j = 0; j < i; ++j) {
        if (finished[j].load() == 0) {
          ++early;
          break;
        }
      }
      const Answer first = context.messenger().Show(
          Message{"ask " + file.name, Icon::Information, Buttons::YesNo, Answer::Yes});
      context.Log(first == Answer::Yes ? "  yes" : "  no");
      if (i % 2 == 0) {
        ShowOk(context.messenger(), "again " + file.name);
        context.Log("  told");
      }
    }
    context.Log("\r\n");
    finished[i].store(1);
    return FileOutcome{file, FileAction::Probe, 0, "", FileResult::Accepted, ""};
  });
  run.seen = messenger.seen;
  run.askedBeforeEarlierFinished = early.load();
  return run;
}

TEST(PassRunnerMessageTest, MessagesComeOneAtATimeInWalkOrderWithTheLogUpToThem) {
  const MessageRun sequential = RunAskingFiles(1);
  ASSERT_EQ(sequential.seen.size(), 15u);
  EXPECT_TRUE(sequential.seen[0].starts_with("ask f0 |   f0  working"));
  EXPECT_NE(sequential.log.find("  f3  working  yes\r\n"), std::string::npos);
  const MessageRun parallel = RunAskingFiles(8);
  // The reorder was put to work: later files asked while earlier ones ran.
  EXPECT_GT(parallel.askedBeforeEarlierFinished, 0);
  EXPECT_EQ(parallel.seen, sequential.seen);
  EXPECT_EQ(parallel.log, sequential.log);
}

TEST(PassRunnerStopTest, AStoppedPassFinishesWhatIsInFlightAndStartsNothingElse) {
  constexpr int kFiles = 40;
  ScratchFolder scratch;
  ScratchFolder reference;
  std::vector<std::vector<std::uint8_t>> originals;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    // Built in steps: GCC 12 warns wrongly about `"t" + std::to_string(...)`.
    std::string name = std::to_string(100 + i);
    name.insert(0, 1, 't');
    names.push_back(name + ".ace");
    originals.push_back(AcceptedTexture(32, static_cast<std::int16_t>(i % 2 == 0 ? 0 : 8),
                                        static_cast<std::uint32_t>(i)));
    Plant(scratch.File(names.back()), originals.back());
    Plant(reference.File(names.back()), originals.back());
  }
  ScriptedMessenger messenger;
  std::string full;
  RunnerHooks fullHooks;
  fullHooks.log = [&full](std::string_view piece) { full.append(piece); };
  DirectoryPass(PassSettings{false, false, 1}, messenger, std::move(fullHooks)).Zelop(reference.path());
  // The same log as if the full pass had run in the folder of the stopped one.
  full = ReplacedAll(full, reference.path(), scratch.path());

  std::string log;
  DirectoryPass* running = nullptr;
  int outcomes = 0;
  int started = 0;
  int startedAtStop = 0;
  bool counted = false;
  bool stopAsked = false;
  // A stop ends the count too: it comes once the count is complete, so
  // that the stop line can say of how many.
  const auto stopWhenDue = [&] {
    if (outcomes >= 5 && counted && !stopAsked) {
      stopAsked = true;
      running->RequestStop();
      startedAtStop = started;
    }
  };
  RunnerHooks hooks;
  hooks.log = [&log](std::string_view piece) { log.append(piece); };
  hooks.beforeFile = [&started](const PassFile&) {
    ++started;
    return RebuildOptions{};
  };
  hooks.fileDone = [&](const FileOutcome&) {
    ++outcomes;
    stopWhenDue();
  };
  hooks.progress = [&](const PassProgress& progress) {
    counted = counted || progress.foundComplete;
    stopWhenDue();
  };
  DirectoryPass pass(PassSettings{false, false, 8}, messenger, std::move(hooks));
  running = &pass;
  const PassCounts counts = pass.Zelop(scratch.path());
  EXPECT_TRUE(pass.Stopped());

  // Every file started before the stop is finished, and no other.
  const int done = counts.foundCount;
  EXPECT_GE(done, 5);
  EXPECT_EQ(done, startedAtStop);
  EXPECT_EQ(started, startedAtStop);
  EXPECT_LT(done, kFiles);
  EXPECT_EQ(counts.zeloppedCount, done);
  // The log is the full pass's up to the last file done, then the stop line.
  std::size_t cut = 0;
  for (int line = 0; line < 2 + done; ++line) cut = full.find("\r\n", cut) + 2;
  EXPECT_EQ(log, full.substr(0, cut) + "Pass stopped after " + std::to_string(done) + " of " +
                     std::to_string(kFiles) + " ace files\r\n");
  // Each texture is rebuilt, as the full pass rebuilt it, or untouched.
  for (int i = 0; i < kFiles; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::vector<std::uint8_t> bytes = ReadBytes(scratch.File(names[at]));
    EXPECT_EQ(bytes, i < done ? ReadBytes(reference.File(names[at])) : originals[at]) << names[at];
  }
  EXPECT_EQ(scratch.List(), reference.List());
}

// A gate a walk waits at until the test opens it; the wait is bounded so
// that a runner that never opens it fails the test instead of hanging it.
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool IsOpen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }
  // False when it was not opened in time.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A runner of one worker that stops the pass at the first file's outcome
// and then opens `stopped`; it keeps every progress report.
struct StopAtFirstFile {
  explicit StopAtFirstFile(Gate& stopped) : runner(1, messenger, Hooks(stopped)) {}

  ScriptedMessenger messenger;
  std::vector<PassProgress> progress;
  PassRunner runner;

 private:
  RunnerHooks Hooks(Gate& stopped) {
    RunnerHooks hooks;
    hooks.progress = [this](const PassProgress& p) { progress.push_back(p); };
    hooks.fileDone = [this, &stopped](const FileOutcome&) {
      runner.RequestStop();
      stopped.Open();
    };
    return hooks;
  }
};

// The counting walk: `onNext` runs before each of its steps, on its thread.
struct CountingWalk : PassSource {
  NumberedSource inner;
  std::function<void()> onNext;
  explicit CountingWalk(int files, std::function<void()> before)
      : inner(files), onNext(std::move(before)) {}
  std::optional<PassItem> Next() override {
    onNext();
    return inner.Next();
  }
};

// The pass's own walk is made on the caller's thread, the count on its own.
PassSourceFactory WithCount(int files, std::function<std::unique_ptr<PassSource>()> count) {
  const std::thread::id caller = std::this_thread::get_id();
  return [files, caller, count]() -> std::unique_ptr<PassSource> {
    if (std::this_thread::get_id() == caller) return std::make_unique<NumberedSource>(files);
    return count();
  };
}

FileOutcome Accept(const PassFile& file, const RebuildOptions&, FileContext&) {
  return FileOutcome{file, FileAction::Probe, 0, "", FileResult::Accepted, ""};
}

// The walk's steps reach the walked hook as they are, in walk order and
// before anything of their file, with the files numbered; many workers
// report them exactly as one does.
TEST(PassRunnerWalkTest, EveryStepIsReportedInWalkOrderBeforeItsFilesLog) {
  struct Steps : PassSource {
    std::deque<PassItem> left = {RootBegins{"/r"},
                                 PassFile{0, "a", "/r/a"},
                                 FolderEntered{"/r/s"},
                                 UnlistableFolder{"/r/s/locked", "Permission denied"},
                                 PassFile{0, "b", "/r/s/b"},
                                 RootEnds{"/r"},
                                 PassFile{0, "c", "/c"}};
    std::optional<PassItem> Next() override {
      if (left.empty()) return std::nullopt;
      PassItem item = std::move(left.front());
      left.pop_front();
      return item;
    }
  };
  const auto transcript = [](int workers) {
    std::string text;
    RunnerHooks hooks;
    hooks.walked = [&text](const PassItem& item) {
      if (const auto* root = std::get_if<RootBegins>(&item)) text += "begins " + root->path + "\n";
      if (const auto* folder = std::get_if<FolderEntered>(&item)) text += "folder " + folder->path + "\n";
      if (const auto* folder = std::get_if<UnlistableFolder>(&item)) {
        text += "unlistable " + folder->path + ": " + folder->reason + "\n";
      }
      if (const auto* root = std::get_if<RootEnds>(&item)) text += "ends " + root->path + "\n";
      if (const auto* file = std::get_if<PassFile>(&item)) {
        text += "file " + std::to_string(file->index) + " " + file->path + "\n";
      }
    };
    hooks.log = [&text](std::string_view piece) { text += piece; };
    ScriptedMessenger messenger;
    PassRunner runner(workers, messenger, std::move(hooks));
    runner.Run([] { return std::make_unique<Steps>(); },
               [](const PassFile& file, const RebuildOptions& options, FileContext& context) {
                 context.Log("  worked " + file.name + "\n");
                 return Accept(file, options, context);
               });
    return text;
  };
  const std::string one = transcript(1);
  EXPECT_EQ(one,
            "begins /r\n"
            "file 0 /r/a\n  worked a\n"
            "folder /r/s\n"
            "unlistable /r/s/locked: Permission denied\n"
            "file 1 /r/s/b\n  worked b\n"
            "ends /r\n"
            "file 2 /c\n  worked c\n");
  EXPECT_EQ(transcript(4), one);
}

// A count still walking when the pass's walk is over does not hold back the
// report that the count is complete: the walk has counted every file.
TEST(PassRunnerCountTest, TheCompleteCountIsReportedBeforeRunReturnsWhileTheCountStillWalks) {
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    Gate gate;  // the count's first step waits here
    bool gateTimedOut = false;
    const PassSourceFactory source = WithCount(20, [&] {
      return std::make_unique<CountingWalk>(20, [&] { gateTimedOut = !gate.Wait() || gateTimedOut; });
    });
    ScriptedMessenger messenger;
    std::vector<PassProgress> progress;
    RunnerHooks hooks;
    hooks.progress = [&](const PassProgress& p) {
      progress.push_back(p);
      if (p.foundComplete) gate.Open();
    };
    PassRunner runner(workers, messenger, std::move(hooks));
    const RunSummary summary = runner.Run(source, Accept);
    EXPECT_FALSE(gateTimedOut);
    EXPECT_EQ(summary.done, 20);
    EXPECT_EQ(summary.found, 20);
    // Once per file, and once when the count is complete; from then on every
    // report says so.
    ASSERT_EQ(progress.size(), 21u);
    const auto first = std::find_if(progress.begin(), progress.end(),
                                    [](const PassProgress& p) { return p.foundComplete; });
    ASSERT_NE(first, progress.end());
    EXPECT_EQ(first->found, 20);
    EXPECT_TRUE(std::all_of(first, progress.end(), [](const PassProgress& p) { return p.foundComplete; }));
    EXPECT_EQ(progress.back().done, 20);
    EXPECT_TRUE(progress.back().secondsLeft.has_value());
  }
}

// A count that sees its end is reported even when a stop has ended the
// pass by then: the report is owed whatever the order the two reach the
// runner in.
TEST(PassRunnerCountTest, ACountThatSeesItsEndAsThePassStopsIsReported) {
  Gate counted;
  Gate stopped;
  bool stopTimedOut = false;
  const PassSourceFactory source = WithCount(6, [&] {
    auto steps = std::make_shared<int>(0);
    // Its seventh step, after six files, sees the end once the stop came.
    return std::make_unique<CountingWalk>(6, [&, steps] {
      if (++*steps != 7) return;
      counted.Open();
      stopTimedOut = !stopped.Wait();
    });
  });
  StopAtFirstFile stopping(stopped);
  PassRunner& runner = stopping.runner;
  const std::vector<PassProgress>& progress = stopping.progress;
  bool countTimedOut = false;
  const RunSummary summary =
      runner.Run(source, [&](const PassFile& file, const RebuildOptions& options, FileContext& context) {
        countTimedOut = !counted.Wait();
        return Accept(file, options, context);
      });
  EXPECT_FALSE(countTimedOut);
  EXPECT_FALSE(stopTimedOut);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(summary.done, 1);
  EXPECT_EQ(summary.found, 6);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progress.back().foundComplete);
  EXPECT_EQ(progress.back().found, 6);
}

// After a stop the count walks no further than the step it is in, and the
// pass does not wait for it to walk the rest of the tree.
TEST(PassRunnerCountTest, AStopEndsTheCountBetweenTwoSteps) {
  constexpr int kFiles = 5000;
  Gate stopped;
  std::atomic<int> steps{0};
  std::atomic<int> stepsAfterStop{0};
  bool gateTimedOut = false;
  const PassSourceFactory source = WithCount(kFiles, [&] {
    return std::make_unique<CountingWalk>(kFiles, [&] {
      if (stopped.IsOpen()) ++stepsAfterStop;
      // Its third step is under way when the stop comes.
      if (++steps == 3) gateTimedOut = !stopped.Wait();
    });
  });
  StopAtFirstFile stopping(stopped);
  PassRunner& runner = stopping.runner;
  const std::vector<PassProgress>& progress = stopping.progress;
  const RunSummary summary = runner.Run(source, Accept);
  EXPECT_FALSE(gateTimedOut);
  // It may have looked at the stop just before the stop came, no later.
  EXPECT_LE(stepsAfterStop.load(), 1);
  EXPECT_LE(steps.load(), 4);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(summary.done, 1);
  EXPECT_LT(summary.found, kFiles);
  for (const PassProgress& p : progress) EXPECT_FALSE(p.foundComplete);
}

// Work on the workers and questions on the runner's thread go on to the
// end whatever throws, and the first exception comes out of Run.
TEST(PassRunnerFailureTest, AThrowEndsThePassWithEveryTaskFinished) {
  enum class Thrower { Task, Messenger, LogHook };
  for (const Thrower thrower : {Thrower::Task, Thrower::Messenger, Thrower::LogHook}) {
    SCOPED_TRACE(static_cast<int>(thrower));
    struct Throwing : Messenger {
      bool fail = false;
      Answer Show(const Message& message) override {
        if (fail) throw std::runtime_error("box");
        return message.defaultAnswer;
      }
    } messenger;
    messenger.fail = thrower == Thrower::Messenger;
    std::string log;
    RunnerHooks hooks;
    hooks.log = [&](std::string_view piece) {
      if (thrower == Thrower::LogHook && piece == "  f6") throw std::runtime_error("log");
      log.append(piece);
    };
    hooks.walked = testing::WalkLog(hooks.log);
    std::atomic<int> active{0};
    std::atomic<int> started{0};
    PassRunner runner(4, messenger, std::move(hooks));
    EXPECT_THROW(runner.Run(Numbered(60),
                            [&](const PassFile& file, const RebuildOptions&, FileContext& context) {
                              ++active;
                              ++started;
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              if (thrower == Thrower::Task && file.index == 6) {
                                --active;
                                throw std::runtime_error("task");
                              }
                              // Every file asks: the workers behind a failure
                              // must still get their answers.
                              ShowOk(context.messenger(), file.name);
                              context.Log(" done\r\n");
                              --active;
                              return FileOutcome{file, FileAction::Probe, 0, "",
                                                 FileResult::Accepted, ""};
                            }),
                 std::runtime_error);
    EXPECT_EQ(active.load(), 0);
    EXPECT_LT(started.load(), 60);
    if (thrower != Thrower::Messenger) {
      EXPECT_TRUE(log.starts_with("  f0 done\r\n  f1 done\r\n")) << log;
      EXPECT_EQ(log.find("f7"), std::string::npos) << log;
    }
  }
}

TEST(PassRunnerBoundTest, NoMoreFilesAtWorkThanWorkersAndTheWalkWaitsForRoom) {
  constexpr int kWorkers = 4;
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  int walkedWithoutRoom = 0;
  const std::thread::id runnerThread = std::this_thread::get_id();
  struct Watched : PassSource {
    std::unique_ptr<PassSource> inner;
    std::function<void()> onNext;
    std::optional<PassItem> Next() override {
      onNext();
      return inner->Next();
    }
  };
  const PassSourceFactory source = [&] {
    auto watched = std::make_unique<Watched>();
    watched->inner = std::make_unique<NumberedSource>(60);
    // The pass's own walk, not the count beside it.
    watched->onNext = [&] {
      if (std::this_thread::get_id() == runnerThread && active.load() >= kWorkers) {
        ++walkedWithoutRoom;
      }
    };
    return watched;
  };
  ScriptedMessenger messenger;
  std::vector<PassProgress> progress;
  RunnerHooks hooks;
  hooks.progress = [&progress](const PassProgress& p) { progress.push_back(p); };
  PassRunner runner(kWorkers, messenger, std::move(hooks));
  const RunSummary summary =
      runner.Run(source, [&](const PassFile& file, const RebuildOptions&, FileContext&) {
        const int now = ++active;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --active;
        return FileOutcome{file, FileAction::Probe, 0, "", FileResult::Accepted, ""};
      });
  EXPECT_LE(most.load(), kWorkers);
  EXPECT_GE(most.load(), 2);
  EXPECT_EQ(walkedWithoutRoom, 0);
  EXPECT_EQ(summary.done, 60);
  EXPECT_EQ(summary.found, 60);
  EXPECT_FALSE(summary.stopped);

  // Progress: once per file in walk order (and once when the count is
  // complete), never more done than found, the time left at the end.
  std::int64_t last = 0;
  for (const PassProgress& p : progress) {
    EXPECT_LE(p.done, p.found);
    EXPECT_TRUE(p.done == last || p.done == last + 1);
    last = p.done;
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().done, 60);
  EXPECT_EQ(progress.back().found, 60);
  EXPECT_TRUE(progress.back().foundComplete);
  ASSERT_TRUE(progress.back().secondsLeft.has_value());
  EXPECT_EQ(*progress.back().secondsLeft, 0.0);
}

// The time left follows the bytes, not the count of files: a tree whose
// small textures come first must not promise an early end.
TEST(PassRunnerProgressTest, TheTimeLeftIsEstimatedFromTheBytes) {
  struct Row {
    const char* name;
    double elapsed;
    std::int64_t done, found, bytesDone, bytesFound;
    double left;
  };
  const std::vector<Row> rows = {
      {"small ones first: most files, a tenth of the bytes", 10.0, 900, 1000, 100, 1000, 90.0},
      {"large ones first", 10.0, 100, 1000, 900, 1000, 10.0 / 9.0},
      {"all the same size", 10.0, 500, 1000, 500, 1000, 10.0},
      {"nothing left", 10.0, 1000, 1000, 1000, 1000, 0.0},
      {"no size known: by the count", 10.0, 250, 1000, 0, 0, 30.0},
      {"empty files first: by the count", 4.0, 2, 4, 0, 800, 4.0},
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(
        EstimateSecondsLeft(row.elapsed, row.done, row.found, row.bytesDone, row.bytesFound),
        row.left)
        << row.name;
  }
}

// The runner adds up the sizes of the files it counts and finishes.
TEST(PassRunnerProgressTest, ProgressCarriesTheBytesOfTheFiles) {
  testing::ScratchFolder scratch;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(scratch.File("f" + std::to_string(i)));
    std::ofstream(paths.back(), std::ios::binary) << std::string(std::size_t{100} << i, 'x');
  }
  struct Files : PassSource {
    std::deque<std::string> left;
    std::optional<PassItem> Next() override {
      if (left.empty()) return std::nullopt;
      PassItem item = PassFile{0, "f", left.front()};
      left.pop_front();
      return item;
    }
  };
  const PassSourceFactory source = [&paths] {
    auto walk = std::make_unique<Files>();
    walk->left.assign(paths.begin(), paths.end());
    return walk;
  };
  ScriptedMessenger messenger;
  std::vector<PassProgress> progress;
  RunnerHooks hooks;
  hooks.progress = [&progress](const PassProgress& p) { progress.push_back(p); };
  PassRunner runner(1, messenger, std::move(hooks));
  runner.Run(source, [](const PassFile& file, const RebuildOptions&, FileContext&) {
    return FileOutcome{file, FileAction::Probe, 0, "", FileResult::Accepted, ""};
  });
  ASSERT_FALSE(progress.empty());
  std::int64_t before = 0;
  for (const PassProgress& p : progress) {
    EXPECT_LE(p.bytesDone, p.bytesFound);
    EXPECT_GE(p.bytesDone, before);
    before = p.bytesDone;
  }
  EXPECT_EQ(progress.back().bytesDone, 1500);
  EXPECT_EQ(progress.back().bytesFound, 1500);
}

TEST(PassRunnerProgressTest, ProgressText) {
  struct Row {
    std::int64_t done, found;
    std::optional<double> left;
    const char* text;
  };
  const std::vector<Row> rows = {
      {0, 0, std::nullopt, "0 of 0 files"},
      {3, 2000, std::nullopt, "3 of 2000 files"},
      {10, 2000, 0.2, "10 of 2000 files, about 1 s left"},
      {10, 2000, 59.0, "10 of 2000 files, about 59 s left"},
      {10, 2000, 59.5, "10 of 2000 files, about 1 min left"},
      {10, 2000, 200.0, "10 of 2000 files, about 3 min left"},
      {10, 2000, 3599.0, "10 of 2000 files, about 1 h 0 min left"},
      {10, 2000, 7322.0, "10 of 2000 files, about 2 h 2 min left"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ProgressText(PassProgress{row.done, row.found, true, row.left}), row.text);
  }
}

}  // namespace
}  // namespace dideroz
