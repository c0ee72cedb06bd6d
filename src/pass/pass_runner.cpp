#include "pass/pass_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <filesystem>
#include <future>
#include <list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/platform.h"
#include "core/utf8_path.h"

namespace dideroz {

namespace {

using Clock = std::chrono::steady_clock;

// What a worker, or the counting walk, tells the runner's thread.
struct Report {
  enum class Kind {
    Piece,    // log text of a file
    Message,  // a file's task waits for an answer
    Done,     // a file's task returned its outcome
    Failed,   // a file's task threw
    Counted,  // the counting walk is over
  };
  Kind kind = Kind::Piece;
  std::int64_t slot = 0;  // the item it belongs to, in walk order
  std::string piece;
  const Message* message = nullptr;
  std::promise<Answer>* answer = nullptr;
  std::optional<FileOutcome> outcome;
  std::exception_ptr error;
};

Report PieceReport(std::int64_t slot, std::string piece) {
  Report report;
  report.kind = Report::Kind::Piece;
  report.slot = slot;
  report.piece = std::move(piece);
  return report;
}

// Reports on their way to the runner's thread. Posting never fails: a
// report lost would leave the runner waiting for it for ever, so where the
// memory for it is short (a limited address space) the poster waits for the
// others to give some back. Taking the reports allocates nothing.
class Inbox {
 public:
  void Post(Report report) {
    std::list<Report> one = Node(std::move(report));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      reports_.splice(reports_.end(), one);
    }
    ready_.notify_one();
  }

  std::list<Report> Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !reports_.empty(); });
    std::list<Report> taken;
    taken.swap(reports_);
    return taken;
  }

 private:
  static std::list<Report> Node(Report&& report) {
    for (;;) {
      try {
        std::list<Report> one;
        one.push_back(std::move(report));
        return one;
      } catch (const std::bad_alloc&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::list<Report> reports_;
};

struct Job {
  std::int64_t slot = 0;
  PassFile file;
  RebuildOptions options;
};

// Files started and not yet taken by a worker. The runner never puts more
// here than there are idle workers, so it holds a handful of paths at most.
class JobQueue {
 public:
  void Push(Job job) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

  // The next job, or nothing once the queue is closed and empty.
  std::optional<Job> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  void Close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Open again after Close; only where no worker thread waits on it.
  void Reopen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

// What a task on a worker sees: its log and its messages go to the runner's
// thread, tagged with the file's place in the walk.
class WorkerContext final : public FileContext, public Messenger {
 public:
  // `pump`, for a task on the runner's own thread: routes what has come in
  // and reports what is final, so a message is shown while the task waits.
  WorkerContext(Inbox& inbox, std::int64_t slot, std::function<void()> pump = {})
      : inbox_(inbox), slot_(slot), pump_(std::move(pump)) {}

  void Log(std::string_view piece) override {
    if (!piece.empty()) inbox_.Post(PieceReport(slot_, std::string(piece)));
  }

  Messenger& messenger() override { return *this; }

  Answer Show(const Message& message) override {
    std::promise<Answer> answer;
    std::future<Answer> chosen = answer.get_future();
    Report report;
    report.kind = Report::Kind::Message;
    report.slot = slot_;
    report.message = &message;
    report.answer = &answer;
    inbox_.Post(std::move(report));
    if (pump_) {
      while (chosen.wait_for(std::chrono::seconds(0)) != std::future_status::ready) pump_();
    }
    return chosen.get();
  }

 private:
  Inbox& inbox_;
  std::int64_t slot_;
  std::function<void()> pump_;
};

// One item of the walk between being taken from the walk and being fully
// reported: what its file's task has reported so far, held until every
// item before it is reported.
struct Slot {
  std::optional<PassItem> step;  // reported before anything else of it
  std::deque<Report> reports;
  bool complete = false;  // nothing more will come for it
  std::int64_t bytes = 0;  // its file's size, for the estimate of the time left
  std::uint64_t memory = 0;  // what its file's task counts against the budget
};

// A file taken from the walk that waits for memory to start.
struct WaitingFile {
  PassItem item;
  std::uint64_t need = 0;
};

// A file's size as the walk found it; 0 when it cannot be told (the task
// reports why it cannot be read).
std::int64_t FileBytes(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(path), error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// One Run: the workers, the counting walk, and the reorder buffer.
class Pass {
 public:
  Pass(int workers, Messenger& messenger, const RunnerHooks& hooks, const MemoryBudget& budget,
       const std::atomic<bool>& stop, const PassSourceFactory& factory, const FileTask& task)
      : workers_(workers),
        // How far the walk may run ahead of the earliest file not reported:
        // enough that one slow texture does not idle the other workers,
        // small enough that the waiting reports stay a few kilobytes.
        window_(std::max<std::int64_t>(64, std::int64_t{16} * workers)),
        messenger_(messenger),
        hooks_(hooks),
        budget_(budget),
        stop_(stop),
        factory_(factory),
        task_(task) {}

  RunSummary Run() {
    std::unique_ptr<PassSource> source;
    try {
      source = factory_();
    } catch (...) {
      failure_ = std::current_exception();
    }
    if (source) {
      StartThreads();
      Loop(*source);
      JoinThreads();
      // A count that reached its end before the pass halted may not have
      // been routed yet; its report is still owed.
      if (countReachedEnd_.load() && !countComplete_) CountComplete();
    }
    if (failure_) std::rethrow_exception(failure_);
    RunSummary summary;
    summary.done = done_;
    summary.found = std::max(counted_.load(), started_);
    summary.stopped = stop_.load() && !walkOver_;
    return summary;
  }

 private:
  bool Halted() const {
    return failure_ != nullptr || taskThrew_ || stop_.load() || InterruptRequested();
  }

  void Fail(std::exception_ptr error) {
    if (!failure_) failure_ = std::move(error);
  }

  // Calls a hook unless the pass has failed; a hook that throws fails it.
  template <typename Hook>
  void Call(Hook hook) {
    if (failure_) return;
    try {
      hook();
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  // As many workers as the system gives threads for (one's stack may not
  // fit in a limited address space); with none, the runner's own thread
  // works the files one by one. Without the counting walk the count is
  // complete when the walk is over.
  void StartThreads() {
    threads_.reserve(static_cast<std::size_t>(workers_));  // no thread is lost to a reallocation
    for (int i = 0; i < workers_; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    try {
      counter_ = std::thread([this] { Count(); });
    } catch (const std::system_error&) {
      // The pass's own walk counts the files alone.
    } catch (const std::bad_alloc&) {
      // The same.
    }
    const int started = static_cast<int>(threads_.size());
    if (started < workers_) {
      const int asked = workers_;
      workers_ = std::max(started, 1);
      if (hooks_.fewerWorkers) Call([&] { hooks_.fewerWorkers(started, asked); });
    }
  }

  void JoinThreads() {
    // The count is not waited for: once the walk is over the walk itself
    // has counted every file, and after a stop or a failure the count is
    // of no use. It sees this between two items of its walk.
    abandonCount_.store(true);
    jobs_.Close();
    for (std::thread& thread : threads_) thread.join();
    if (counter_.joinable()) counter_.join();
  }

  void Work() {
    while (std::optional<Job> job = jobs_.Pop()) RunJob(*job);
  }

  void RunJob(const Job& job, std::function<void()> pump = {}) {
    WorkerContext context(inbox_, job.slot, std::move(pump));
    Report end;
    end.slot = job.slot;
    try {
      end.outcome = task_(job.file, job.options, context);
      end.kind = Report::Kind::Done;
    } catch (...) {
      end.kind = Report::Kind::Failed;
      end.error = std::current_exception();
    }
    inbox_.Post(std::move(end));
  }

  // Without a worker thread: the job just started, on this thread.
  void WorkHere() {
    if (running_ == 0) return;
    jobs_.Close();
    while (std::optional<Job> job = jobs_.Pop()) {
      RunJob(*job, [this] {
        for (Report& report : inbox_.Wait()) Route(std::move(report));
        Flush();
      });
    }
    jobs_.Reopen();
  }

  void Count() {
    try {
      std::unique_ptr<PassSource> walk = factory_();
      // A stopped pass walks no further, the count included.
      while (!abandonCount_.load() && !stop_.load() && !InterruptRequested()) {
        std::optional<PassItem> item = walk->Next();
        if (!item) {
          countReachedEnd_.store(true);
          break;
        }
        if (const PassFile* file = std::get_if<PassFile>(&*item)) {
          counted_.fetch_add(1);
          countedBytes_.fetch_add(FileBytes(file->path));
        }
      }
    } catch (...) {
      // The count only informs the progress; the pass's own walk reports
      // what went wrong.
      countReachedEnd_.store(true);
    }
    // A count left half way is no count of the walk: nothing to report.
    if (!countReachedEnd_.load()) return;
    Report report;
    report.kind = Report::Kind::Counted;
    inbox_.Post(std::move(report));
  }

  void Loop(PassSource& source) {
    for (;;) {
      try {
        Flush();
        Fill(source);
        if (threads_.empty()) WorkHere();
        // Once the walk is over it has counted every file itself, whether
        // or not the counting walk is done.
        if (walkOver_ && !countComplete_) {
          abandonCount_.store(true);
          CountComplete();
        }
        // Every finished file's reports are routed by now, so with no task
        // running the buffer is empty, and nothing more will come.
        if (running_ == 0 && buffer_.empty() && (walkOver_ || Halted())) return;
        for (Report& report : inbox_.Wait()) Route(std::move(report));
      } catch (const std::bad_alloc&) {
        // This thread has run out of memory: the pass fails, starts no
        // file, and ends once the files in flight are done (what they
        // report is dropped when it cannot be kept).
        Fail(std::current_exception());
        if (running_ == 0) return;
      }
    }
  }

  void Route(Report report) {
    if (report.kind == Report::Kind::Counted) {
      if (!countComplete_) CountComplete();
      return;
    }
    if (report.kind == Report::Kind::Done || report.kind == Report::Kind::Failed) {
      --running_;
      inUse_ -= buffer_[static_cast<std::size_t>(report.slot - head_)].memory;
    }
    // A task that threw ends the pass: no file starts after it, and the
    // exception goes out once the files before it are reported.
    if (report.kind == Report::Kind::Failed) taskThrew_ = true;
    buffer_[static_cast<std::size_t>(report.slot - head_)].reports.push_back(std::move(report));
  }

  // Whether a file of this need may start now: beside the files in flight
  // within the budget, or alone.
  bool Fits(std::uint64_t need) const {
    return budget_.bytes == 0 || running_ == 0 || inUse_ + need <= budget_.bytes;
  }

  // Starts files while there is a free worker and room in the window (and
  // in the memory budget).
  void Fill(PassSource& source) {
    while (!walkOver_ && !Halted() && running_ < workers_ && next_ - head_ < window_) {
      std::optional<PassItem> item;
      std::uint64_t need = 0;
      if (waiting_) {
        // The walk stays where it is until the waiting file is started, so
        // the files start in walk order.
        if (!Fits(waiting_->need)) return;
        item = std::move(waiting_->item);
        need = waiting_->need;
        waiting_.reset();
      } else {
        try {
          item = source.Next();
        } catch (...) {
          Fail(std::current_exception());
          return;
        }
        if (!item) {
          walkOver_ = true;
          return;
        }
        const PassFile* file = std::get_if<PassFile>(&*item);
        if (file != nullptr && budget_.bytes != 0 && budget_.need) {
          // At least a byte, so that a file beyond the budget runs alone.
          need = std::max<std::uint64_t>(1, budget_.need(*file));
          if (!Fits(need)) {
            // Taken from the walk but not yet numbered or logged: after a
            // stop it is dropped as if the walk had not reached it.
            waiting_ = WaitingFile{std::move(*item), need};
            return;
          }
        }
      }
      const std::int64_t id = next_++;
      Slot slot;
      slot.memory = need;
      PassFile* const found = std::get_if<PassFile>(&*item);
      slot.complete = found == nullptr;
      if (found == nullptr) {
        if (hooks_.walked) slot.step = std::move(*item);
        buffer_.push_back(std::move(slot));
        Flush();
        continue;
      }
      PassFile file = std::move(*found);
      file.index = started_++;
      if (hooks_.walked) slot.step = file;
      buffer_.push_back(std::move(slot));
      // When this file is the earliest one not reported, its step is
      // reported before its options are read.
      Flush();

      buffer_[static_cast<std::size_t>(id - head_)].bytes = FileBytes(file.path);
      startedBytes_ += buffer_[static_cast<std::size_t>(id - head_)].bytes;
      RebuildOptions options;
      if (hooks_.beforeFile) Call([&] { options = hooks_.beforeFile(file); });
      if (failure_) {
        buffer_[static_cast<std::size_t>(id - head_)].complete = true;
        Flush();
        return;
      }
      if (started_ == 1) startTime_ = Clock::now();
      jobs_.Push(Job{id, std::move(file), options});
      ++running_;
      inUse_ += need;
    }
  }

  // Reports everything that is final, in walk order.
  void Flush() {
    while (!buffer_.empty()) {
      Slot& head = buffer_.front();
      if (head.step) {
        const PassItem step = std::move(*head.step);
        head.step.reset();
        if (hooks_.walked) Call([&] { hooks_.walked(step); });
      }
      while (!head.reports.empty()) {
        Report report = std::move(head.reports.front());
        head.reports.pop_front();
        Handle(head, report);
      }
      if (!head.complete) return;
      buffer_.pop_front();
      ++head_;
    }
  }

  void Handle(Slot& slot, Report& report) {
    switch (report.kind) {
      case Report::Kind::Piece:
        if (hooks_.log) Call([&] { hooks_.log(report.piece); });
        break;
      case Report::Kind::Message: {
        Answer answer = report.message->defaultAnswer;
        Call([&] { answer = messenger_.Show(*report.message); });
        report.answer->set_value(answer);
        break;
      }
      case Report::Kind::Done:
        slot.complete = true;
        ++done_;
        bytesDone_ += slot.bytes;
        if (hooks_.fileDone) Call([&] { hooks_.fileDone(*report.outcome); });
        EmitProgress();
        break;
      case Report::Kind::Failed:
        slot.complete = true;
        ++done_;
        Fail(report.error);
        break;
      case Report::Kind::Counted:
        break;
    }
  }

  // The one report that says the count is complete.
  void CountComplete() {
    countComplete_ = true;
    EmitProgress();
  }

  void EmitProgress() {
    if (!hooks_.progress) return;
    PassProgress progress;
    progress.done = done_;
    progress.found = std::max(counted_.load(), started_);
    progress.foundComplete = countComplete_;
    progress.bytesDone = bytesDone_;
    progress.bytesFound = std::max({countedBytes_.load(), startedBytes_, bytesDone_});
    // Before the first round of files is done, a rate says little.
    const std::int64_t firstRound = std::min<std::int64_t>(workers_, progress.found);
    if (countComplete_ && done_ > 0 && done_ >= firstRound) {
      const std::chrono::duration<double> elapsed = Clock::now() - startTime_;
      progress.secondsLeft = EstimateSecondsLeft(elapsed.count(), done_, progress.found,
                                                 progress.bytesDone, progress.bytesFound);
    }
    Call([&] { hooks_.progress(progress); });
  }

  int workers_;  // fewer when the system gives fewer threads
  const std::int64_t window_;
  Messenger& messenger_;
  const RunnerHooks& hooks_;
  const MemoryBudget& budget_;
  const std::atomic<bool>& stop_;
  const PassSourceFactory& factory_;
  const FileTask& task_;

  Inbox inbox_;
  JobQueue jobs_;
  std::vector<std::thread> threads_;
  std::thread counter_;
  std::atomic<bool> abandonCount_{false};
  std::atomic<bool> countReachedEnd_{false};  // the counting walk saw its end
  std::atomic<std::int64_t> counted_{0};
  std::atomic<std::int64_t> countedBytes_{0};
  bool countComplete_ = false;

  std::deque<Slot> buffer_;
  std::int64_t head_ = 0;  // the slot at the front of the buffer
  std::int64_t next_ = 0;  // the slot the next item of the walk gets
  std::int64_t started_ = 0;
  std::int64_t done_ = 0;
  std::int64_t startedBytes_ = 0;
  std::int64_t bytesDone_ = 0;
  int running_ = 0;
  std::uint64_t inUse_ = 0;  // the memory of the files in flight
  std::optional<WaitingFile> waiting_;
  bool walkOver_ = false;
  bool taskThrew_ = false;
  std::exception_ptr failure_;
  Clock::time_point startTime_ = Clock::now();
};

std::string Duration(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::ceil(std::max(seconds, 0.0)));
  if (whole < 60) return std::to_string(whole) + " s";
  std::int64_t minutes = (whole + 30) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  const std::int64_t hours = minutes / 60;
  minutes %= 60;
  return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
}

}  // namespace

double EstimateSecondsLeft(double elapsedSeconds, std::int64_t done, std::int64_t found,
                           std::int64_t bytesDone, std::int64_t bytesFound) {
  if (bytesDone > 0) {
    return elapsedSeconds / static_cast<double>(bytesDone) *
           static_cast<double>(std::max<std::int64_t>(bytesFound - bytesDone, 0));
  }
  if (done <= 0) return 0.0;
  return elapsedSeconds / static_cast<double>(done) *
         static_cast<double>(std::max<std::int64_t>(found - done, 0));
}

std::string ProgressText(const PassProgress& progress) {
  std::string text = std::to_string(progress.done) + " of " + std::to_string(progress.found) +
                     " files";
  if (progress.secondsLeft) text += ", about " + Duration(*progress.secondsLeft) + " left";
  return text;
}

PassRunner::PassRunner(int workers, Messenger& messenger, RunnerHooks hooks)
    : workers_(workers > 0 ? workers : DefaultWorkers()),
      messenger_(messenger),
      hooks_(std::move(hooks)) {}

PassRunner::~PassRunner() = default;

RunSummary PassRunner::Run(const PassSourceFactory& source, const FileTask& task) {
  Pass pass(workers_, messenger_, hooks_, budget_, stop_, source, task);
  return pass.Run();
}

int PassRunner::DefaultWorkers() { return UsableProcessorCount(); }

std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    if (value > (~std::uint64_t{0} - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (at == 0 || value == 0) return std::nullopt;
  std::string_view unit = text.substr(at);
  int shift = 0;
  if (!unit.empty()) {
    const std::string_view units = "KMGT";
    const std::size_t place = units.find(static_cast<char>(unit.front() & ~0x20));
    if (place == std::string_view::npos) return std::nullopt;
    shift = 10 * static_cast<int>(place + 1);
    unit.remove_prefix(1);
    if (unit == "iB" || unit == "B" || unit == "b" || unit == "ib") unit = {};
    if (!unit.empty()) return std::nullopt;
  }
  if (shift != 0 && value > (~std::uint64_t{0} >> shift)) return std::nullopt;
  return value << shift;
}

}  // namespace dideroz
