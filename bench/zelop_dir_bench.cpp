// A rebuild pass over a folder of 500 textures of 256 x 256 against the same
// textures rebuilt one by one as the main window does (probe, then DiderOz),
// and against DiderOz alone. The pass adds the listing, a read of each
// file's head and its log; after the runs the program prints the time per
// texture of each and the pass's ratio to the two others.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rebuild.h"
#include "pass/zelop_dir_pass.h"
#include "bench/bench_support.h"
#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/platform.h"
#include "core/probe.h"
#include "tools/sample_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kSide = 256;
constexpr int kTextures = 500;

// A user's texture as it usually is: a container with fresh mips, of each
// alpha type in turn.
struct Planted {
  std::string path;
  Bytes bytes;
};

const std::vector<Planted>& Textures() {
  static const std::vector<Planted> textures = [] {
    std::map<int, Bytes> byAlpha;
    dideroz::DefaultAnswerMessenger messenger;
    for (const std::int16_t alpha : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
      dideroz::AceFile texture(messenger);
      texture.LoadBytes(dideroz::tools::StaleTexture(kSide, alpha));
      Bytes file = texture.BuildPlainFile();
      if (dideroz::WrapInContainer(file) != 0) std::abort();
      byAlpha[alpha] = std::move(file);
    }
    std::vector<Planted> all;
    const int alphas[] = {0, 1, 8};
    for (int i = 0; i < kTextures; ++i) {
      all.push_back({dideroz::bench::BenchFolder() + "/t" + std::to_string(1000 + i) + ".ace",
                     byAlpha[alphas[i % 3]]});
    }
    return all;
  }();
  return textures;
}

void Replant() {
  for (const Planted& t : Textures()) {
    dideroz::RemoveFileQuietly(t.path);
    dideroz::WriteNewFile(t.path, t.bytes);
  }
}

// Times `rebuildAll` over freshly planted textures, reported per texture.
template <typename RebuildAll>
void TimePerTexture(benchmark::State& state, RebuildAll rebuildAll) {
  Textures();
  dideroz::DefaultAnswerMessenger messenger;
  for (auto _ : state) {
    state.PauseTiming();
    Replant();
    state.ResumeTiming();
    if (!rebuildAll(messenger)) state.SkipWithError("a texture was not rebuilt");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTextures);
}

void BM_DirectoryPass(benchmark::State& state) {
  std::string log;
  log.reserve(64 * kTextures);
  TimePerTexture(state, [&log](dideroz::Messenger& messenger) {
    log.clear();
    dideroz::PassHooks hooks;
    hooks.log = [&log](std::string_view piece) { log.append(piece); };
    hooks.beforeFile = [] { return dideroz::RebuildOptions{}; };
    dideroz::DirectoryPass pass(dideroz::PassSettings{}, messenger, std::move(hooks));
    const dideroz::PassCounts counts = pass.Zelop(dideroz::bench::BenchFolder());
    benchmark::DoNotOptimize(log.data());
    return counts.zeloppedCount == kTextures;
  });
}

void BM_SingleFileRoad(benchmark::State& state) {
  TimePerTexture(state, [](dideroz::Messenger& messenger) {
    bool all = true;
    for (const Planted& t : Textures()) {
      std::int16_t code = 0;
      all = dideroz::CheckAceFile(t.path, code, false) &&
            dideroz::DiderOz(t.path, dideroz::RebuildOptions{}, messenger) && all;
    }
    return all;
  });
}

void BM_DiderOzAlone(benchmark::State& state) {
  TimePerTexture(state, [](dideroz::Messenger& messenger) {
    bool all = true;
    for (const Planted& t : Textures()) {
      all = dideroz::DiderOz(t.path, dideroz::RebuildOptions{}, messenger) && all;
    }
    return all;
  });
}

BENCHMARK(BM_DirectoryPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SingleFileRoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DiderOzAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        // The adjusted time is per iteration, in the benchmark's unit (ms).
        perTexture_[run.run_name.function_name] = run.GetAdjustedRealTime() / kTextures;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    const auto pass = perTexture_.find("BM_DirectoryPass");
    if (pass == perTexture_.end()) return;
    std::printf("directory pass: %.3f ms per texture\n", pass->second);
    for (const char* other : {"BM_SingleFileRoad", "BM_DiderOzAlone"}) {
      const auto o = perTexture_.find(other);
      if (o == perTexture_.end()) continue;
      std::printf("%s: %.3f ms per texture; pass / %s = %.3f\n", other, o->second, other,
                  pass->second / o->second);
    }
  }

 private:
  std::map<std::string, double> perTexture_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return dideroz::bench::RunAndReport(argc, argv, reporter);
}
