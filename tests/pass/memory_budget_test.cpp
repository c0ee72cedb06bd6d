// The pass runner's memory budget: files wait for memory, in walk order,
// and the output is the same for every budget.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pass/pass_runner.h"
#include "support/test_support.h"
#include "walk_log.h"

namespace dideroz {
namespace {

// Files of three sizes, a folder line now and then: "L" files need 60,
// "h" (huge) 500, the others 10.
class SizedSource : public PassSource {
 public:
  std::optional<PassItem> Next() override {
    if (step_ == 40) return std::nullopt;
    const int step = step_++;
    if (step % 9 == 0) return FolderEntered{"folder " + std::to_string(step)};
    std::string name(1, step % 13 == 5 ? 'h' : step % 3 == 0 ? 'L' : 's');
    name += std::to_string(step);
    return PassFile{0, name, name};
  }

 private:
  int step_ = 0;
};

std::uint64_t NeedOf(const PassFile& file) {
  switch (file.name.front()) {
    case 'h': return 500;
    case 'L': return 60;
    default: return 10;
  }
}

struct BudgetRun {
  std::string log;
  std::uint64_t peak = 0;     // the most in flight at once
  bool hugeShared = false;    // a huge file ran beside another
  int largeAtOnce = 0;        // the most "L" files at once
};

BudgetRun RunWithBudget(int workers, std::uint64_t budget) {
  BudgetRun run;
  RunnerHooks hooks;
  hooks.log = [&run](std::string_view piece) { run.log.append(piece); };
  hooks.walked = testing::WalkLog(hooks.log, "\n", "");
  testing::ScriptedMessenger messenger;
  PassRunner runner(workers, messenger, std::move(hooks));
  if (budget != 0) runner.SetMemoryBudget(MemoryBudget{budget, &NeedOf});
  std::mutex mutex;
  std::uint64_t inFlight = 0;
  int files = 0;
  int large = 0;
  bool huge = false;
  const FileTask task = [&](const PassFile& file, const RebuildOptions&, FileContext& context) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      inFlight += NeedOf(file);
      ++files;
      if (file.name.front() == 'L') ++large;
      if (file.name.front() == 'h') huge = true;
      run.peak = std::max(run.peak, inFlight);
      run.largeAtOnce = std::max(run.largeAtOnce, large);
      if (huge && files > 1) run.hugeShared = true;
    }
    // Later files are quicker, so that they would overtake if they could.
    std::this_thread::sleep_for(std::chrono::microseconds(3000 - 60 * file.index));
    context.Log(" done\n");
    {
      const std::lock_guard<std::mutex> lock(mutex);
      inFlight -= NeedOf(file);
      --files;
      if (file.name.front() == 'L') --large;
      if (file.name.front() == 'h') huge = false;
    }
    FileOutcome outcome;
    outcome.file = file;
    return outcome;
  };
  runner.Run([] { return std::make_unique<SizedSource>(); }, task);
  return run;
}

TEST(MemoryBudgetTest, FilesWaitForMemoryAndTheLogStaysTheSame) {
  const BudgetRun alone = RunWithBudget(1, 0);
  const BudgetRun free = RunWithBudget(8, 0);
  EXPECT_EQ(free.log, alone.log);

  struct Row {
    std::uint64_t budget;
    int largeAtOnce;  // the most "L" files a budget allows together
  };
  for (const Row& row : {Row{100, 1}, Row{130, 2}, Row{1, 1}}) {
    SCOPED_TRACE("budget " + std::to_string(row.budget));
    const BudgetRun run = RunWithBudget(8, row.budget);
    EXPECT_EQ(run.log, alone.log);
    EXPECT_FALSE(run.hugeShared);
    EXPECT_LE(run.largeAtOnce, row.largeAtOnce);
    // Beyond the budget only a file that runs alone.
    if (run.peak > row.budget) {
      EXPECT_LE(run.peak, 500u);
    }
  }
  EXPECT_EQ(RunWithBudget(8, 100).peak, 500u);  // the huge file ran, alone
  EXPECT_LE(RunWithBudget(8, 1000).peak, 1000u);
}

TEST(MemoryBudgetTest, SizesReadAsUsersWriteThem) {
  const std::pair<const char*, std::optional<std::uint64_t>> rows[] = {
      {"1048576", 1048576},
      {"500M", 500ull << 20},
      {"500m", 500ull << 20},
      {"2G", 2ull << 30},
      {"2GiB", 2ull << 30},
      {"2GB", 2ull << 30},
      {"64k", 64ull << 10},
      {"1T", 1ull << 40},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1", std::nullopt},
      {"12 M", std::nullopt},
      {"5X", std::nullopt},
      {"1MiBs", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"16777216T", std::nullopt},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(ParseMemorySize(text), expected) << text;
}

}  // namespace
}  // namespace dideroz
