// The pass runner when the system gives fewer threads than workers were
// asked for (an address space too small for their stacks): it says so once,
// goes on with the threads it has, and with none at all works the files on
// its own thread, reporting what four workers report, messages included.
// Each run is in a forked child under an address-space limit (POSIX only);
// the child tells its transcript through a pipe.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <thread>

#include <gtest/gtest.h>

#include "pass/pass_runner.h"
#include "support/child_process.h"
#include "support/sanitizers.h"

namespace dideroz {
namespace {

// Every step of a run, in the order the runner's thread saw it.
class Transcript final : public Messenger {
 public:
  Answer Show(const Message& message) override {
    text += "message " + message.text + "\n";
    return message.text.ends_with("?") ? Answer::No : Answer::Ok;
  }
  std::string text;
};

class Files final : public PassSource {
 public:
  std::optional<PassItem> Next() override {
    if (next_ == 12) return std::nullopt;
    PassFile file;
    file.name = std::to_string(next_);
    file.path = "/" + file.name;
    ++next_;
    return file;
  }

 private:
  int next_ = 0;
};

// A run of 4 workers over 12 files whose tasks log and ask.
std::string RunPass() {
  Transcript transcript;
  RunnerHooks hooks;
  hooks.walked = [&](const PassItem& item) {
    transcript.text += "file " + std::get<PassFile>(item).name + "\n";
  };
  hooks.log = [&](std::string_view piece) { transcript.text += piece; };
  hooks.fileDone = [&](const FileOutcome& outcome) {
    transcript.text += "done " + outcome.file.name + " " + outcome.reason + "\n";
  };
  hooks.fewerWorkers = [&](int workers, int asked) {
    transcript.text += "fewer " + std::to_string(workers) + " of " + std::to_string(asked) + "\n";
  };
  PassRunner runner(4, transcript, std::move(hooks));
  const FileTask task = [](const PassFile& file, const RebuildOptions&, FileContext& context) {
    context.Log("  working on " + file.name + "\n");
    Message question;
    question.text = "rebuild " + file.name + "?";
    question.buttons = Buttons::YesNo;
    FileOutcome outcome;
    outcome.file = file;
    outcome.result = FileResult::Accepted;
    outcome.reason = context.messenger().Show(question) == Answer::No ? "declined" : "taken";
    context.Log("  after the answer\n");
    return outcome;
  };
  const RunSummary summary = runner.Run([] { return std::make_unique<Files>(); }, task);
  transcript.text += "summary " + std::to_string(summary.done) + " of " + std::to_string(summary.found) + "\n";
  return transcript.text;
}

// The transcript of RunPass() in a child whose address space is its present
// size and `spare` bytes more (or not limited). Each run is a child of a
// test that has started no thread, so no stack of an ended thread is kept
// for a new one.
std::string RunLimited(rlim_t spare = RLIM_INFINITY) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + spare;
    const rlimit limits{limit, limit};
    if (spare != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limits) != 0) ::_exit(2);
    const std::string text = RunPass();
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  const int status = testing::WaitForChild(child, std::chrono::seconds(30));
  if (status == -1) return "the child hung";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return text;
}

TEST(PassRunnerThreadsTest, WithoutAWorkerThreadTheCallersThreadWorksTheFiles) {
#ifdef DIDEROZ_SANITIZER_RESERVES_ADDRESS_SPACE
  GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#endif
  const std::string all = RunLimited();
  EXPECT_EQ(all.find("fewer"), std::string::npos) << all;
  EXPECT_NE(all.find("summary 12 of 12\n"), std::string::npos) << all;
  // Room for the run's few allocations, none for a thread's stack.
  const std::string none = RunLimited(rlim_t{2} << 20);
  EXPECT_EQ(none, "fewer 0 of 4\n" + all) << none;
}

}  // namespace
}  // namespace dideroz
