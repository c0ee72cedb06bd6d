// The directory window's rebuild pass over a folder of compressed textures,
// three ways in turn on the same freshly planted folder in every iteration:
//   A  the pass with one worker (the pass of old, one file after another),
//   B  DiderOz alone on each file in the same order (no walk, no probe, no
//      log: the floor of a sequential pass),
//   C  the pass with one worker per core.
// Each iteration gives the ratios A / B (what the walk, the probe and the log
// cost), A / C (the speed-up of all cores) and C x workers / B (how much
// longer one texture takes while every core works); the program prints the
// medians of these ratios over the iterations, the number of cores and the
// load average, and checks that A and C logged the same text.
//
// Arguments of each benchmark: texture side, number of textures. Run one
// with --benchmark_filter, e.g. --benchmark_filter=BM_Pass/1024/1000.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/platform.h"
#include "core/rebuild.h"
#include "pass/zelop_dir_pass.h"
#include "tools/sample_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A user's texture as it usually is: a container with fresh mips, of each
// alpha type in turn.
const Bytes& Texture(std::int32_t side, std::int16_t alpha) {
  static std::map<std::pair<std::int32_t, std::int16_t>, Bytes> textures;
  Bytes& file = textures[{side, alpha}];
  if (file.empty()) {
    dideroz::DefaultAnswerMessenger messenger;
    dideroz::AceFile texture(messenger);
    texture.LoadBytes(dideroz::tools::StaleTexture(side, alpha));
    file = texture.BuildPlainFile();
    if (dideroz::WrapInContainer(file) != 0) std::abort();
  }
  return file;
}

struct Tree {
  std::string root;
  std::vector<std::string> paths;  // in the pass's walk order
  std::vector<const Bytes*> bytes;
};

Tree MakeTree(std::int32_t side, int count) {
  Tree tree;
  tree.root = dideroz::bench::BenchFolder() + "/tree";
  const std::int16_t alphas[] = {0, 1, 8};
  for (int i = 0; i < count; ++i) {
    tree.paths.push_back(tree.root + "/t" + std::to_string(100000 + i) + ".ace");
    tree.bytes.push_back(&Texture(side, alphas[i % 3]));
  }
  return tree;
}

// Plants the tree anew and puts it on disk, so that no pass pays for the
// planting's write-back.
void Replant(const Tree& tree) {
  std::error_code ignored;
  std::filesystem::remove_all(tree.root, ignored);
  std::filesystem::create_directories(tree.root);
  for (std::size_t i = 0; i < tree.paths.size(); ++i) {
    dideroz::WriteNewFile(tree.paths[i], *tree.bytes[i]);
  }
  ::sync();
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One rebuild pass; the seconds it took. Every texture must be rebuilt.
double TimePass(const Tree& tree, int workers, std::string& log, bool& allRebuilt) {
  log.clear();
  dideroz::DefaultAnswerMessenger messenger;
  dideroz::RunnerHooks hooks;
  hooks.log = [&log](std::string_view piece) { log.append(piece); };
  hooks.beforeFile = [](const dideroz::PassFile&) { return dideroz::RebuildOptions{}; };
  dideroz::DirectoryPass pass(dideroz::PassSettings{false, false, workers}, messenger,
                              std::move(hooks));
  const Clock::time_point start = Clock::now();
  const dideroz::PassCounts counts = pass.Zelop(tree.root);
  const double seconds = Seconds(start);
  allRebuilt = allRebuilt && counts.zeloppedCount == static_cast<std::int32_t>(tree.paths.size());
  return seconds;
}

double TimeDiderOzAlone(const Tree& tree, bool& allRebuilt) {
  dideroz::DefaultAnswerMessenger messenger;
  const Clock::time_point start = Clock::now();
  for (const std::string& path : tree.paths) {
    allRebuilt = dideroz::DiderOz(path, dideroz::RebuildOptions{}, messenger) && allRebuilt;
  }
  return Seconds(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  std::string name;
  int textures = 0;
  int workers = 0;
  std::vector<double> sequential, alone, parallel;  // seconds per run
  std::vector<double> passToAlone, speedUp, parallelTextureToAlone;
  std::vector<double> loads;
  bool sameLog = true;
};
std::vector<Figures> figures;

double LoadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

void BM_Pass(benchmark::State& state) {
  const auto side = static_cast<std::int32_t>(state.range(0));
  const auto count = static_cast<int>(state.range(1));
  const Tree tree = MakeTree(side, count);
  Figures f;
  f.name = "BM_Pass/" + std::to_string(side) + "/" + std::to_string(count);
  f.textures = count;
  f.workers = dideroz::PassRunner::DefaultWorkers();
  std::string sequentialLog;
  std::string parallelLog;
  bool allRebuilt = true;
  for (auto _ : state) {
    f.loads.push_back(LoadAverage());
    Replant(tree);
    const double a = TimePass(tree, 1, sequentialLog, allRebuilt);
    Replant(tree);
    const double b = TimeDiderOzAlone(tree, allRebuilt);
    Replant(tree);
    const double c = TimePass(tree, 0, parallelLog, allRebuilt);
    state.SetIterationTime(a);
    f.sameLog = f.sameLog && sequentialLog == parallelLog;
    f.sequential.push_back(a);
    f.alone.push_back(b);
    f.parallel.push_back(c);
    f.passToAlone.push_back(a / b);
    f.speedUp.push_back(a / c);
    f.parallelTextureToAlone.push_back(c * f.workers / b);
  }
  if (!allRebuilt) state.SkipWithError("a texture was not rebuilt");
  if (!f.sameLog) state.SkipWithError("the parallel pass logged other text");
  state.counters["pass/alone"] = Median(f.passToAlone);
  state.counters["speed-up"] = Median(f.speedUp);
  state.counters["workers"] = f.workers;
  figures.push_back(std::move(f));
  std::error_code ignored;
  std::filesystem::remove_all(tree.root, ignored);
}

// 500 small textures for a quick run; the two route-sized folders of the
// measurements that matter take minutes per iteration.
BENCHMARK(BM_Pass)->Args({256, 500})->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass)->Args({256, 2000})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass)->Args({1024, 1000})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void PrintRatios() const {
    std::printf("cores this process may use: %d\n",
                dideroz::PassRunner::DefaultWorkers());
    for (const Figures& f : figures) {
      if (f.sequential.empty()) continue;
      std::printf("%s: %d textures, %zu iterations (A = 1 worker, B = DiderOz alone, "
                  "C = %d workers)\n",
                  f.name.c_str(), f.textures, f.sequential.size(), f.workers);
      std::printf("  ms per texture, medians: A %.3f  B %.3f  C %.3f\n",
                  Median(f.sequential) * 1000 / f.textures, Median(f.alone) * 1000 / f.textures,
                  Median(f.parallel) * 1000 / f.textures);
      std::printf("  median of ratios: A/B %.4f  A/C %.2f (%.2f x cores)  C*workers/B %.2f\n",
                  Median(f.passToAlone), Median(f.speedUp), Median(f.speedUp) / f.workers,
                  Median(f.parallelTextureToAlone));
      std::printf("  A/B per iteration:");
      for (const double r : f.passToAlone) std::printf(" %.4f", r);
      std::printf("\n  A/C per iteration:");
      for (const double r : f.speedUp) std::printf(" %.2f", r);
      std::printf("\n  load average (1 min) at each iteration's start:");
      for (const double l : f.loads) std::printf(" %.2f", l);
      std::printf("\n  same log with 1 and %d workers: %s\n", f.workers, f.sameLog ? "yes" : "NO");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return dideroz::bench::RunAndReport(argc, argv, reporter);
}
