// The cost of rebuilding a 1024 x 1024 texture of each alpha type, plain and
// compressed, next to the floor that no compressed rebuild can beat: zlib's
// compress plus uncompress of the same payload. After the runs it prints the
// ratio of each compressed rebuild to that floor.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/platform.h"
#include "tools/sample_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kSide = 1024;

std::string BenchFolder() {
  static const std::string folder = [] {
    std::string pattern = dideroz::TempDirectory() + "/dideroz-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

// The texture as a rebuild writes it: the payload that both the rebuild and
// the floor compress.
const Bytes& Rebuilt(std::int16_t alphaType) {
  static std::map<int, Bytes> files;
  Bytes& file = files[alphaType];
  if (file.empty()) {
    dideroz::DefaultAnswerMessenger messenger;
    dideroz::AceFile texture(messenger);
    texture.LoadBytes(dideroz::tools::StaleTexture(kSide, alphaType));
    file = texture.BuildPlainFile();
  }
  return file;
}

// The input file of a run, as a container when the output is compressed too
// (the usual case of a user's file), so that the rebuild inflates and
// deflates the same payload as the floor.
const Bytes& Input(std::int16_t alphaType, bool compressed) {
  static std::map<std::pair<int, bool>, Bytes> inputs;
  Bytes& input = inputs[{alphaType, compressed}];
  if (input.empty()) {
    input = Rebuilt(alphaType);
    if (compressed && dideroz::WrapInContainer(input) != 0) std::abort();
  }
  return input;
}

void BM_Rebuild(benchmark::State& state) {
  const auto alphaType = static_cast<std::int16_t>(state.range(0));
  const bool compressed = state.range(1) != 0;
  const Bytes& input = Input(alphaType, compressed);
  const std::string path = BenchFolder() + "/texture.ace";
  dideroz::DefaultAnswerMessenger messenger;
  for (auto _ : state) {
    state.PauseTiming();
    dideroz::RemoveFileQuietly(path);
    dideroz::WriteNewFile(path, input);
    state.ResumeTiming();
    dideroz::AceFile texture(messenger);
    texture.SetCompressed(compressed);
    if (texture.ZelopFile(path, dideroz::RebuildOptions{compressed, false}) != 0) {
      state.SkipWithError("rebuild failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

// zlib alone on the payload that the compressed rebuild writes.
void BM_ZlibFloor(benchmark::State& state) {
  const auto alphaType = static_cast<std::int16_t>(state.range(0));
  const Bytes& plain = Rebuilt(alphaType);
  const Bytes payload(plain.begin() + 16, plain.end());
  Bytes packed(compressBound(static_cast<uLong>(payload.size())));
  Bytes unpacked(payload.size());
  for (auto _ : state) {
    uLongf packedLength = static_cast<uLongf>(packed.size());
    compress(packed.data(), &packedLength, payload.data(), static_cast<uLong>(payload.size()));
    uLongf unpackedLength = static_cast<uLongf>(unpacked.size());
    uncompress(unpacked.data(), &unpackedLength, packed.data(), packedLength);
    benchmark::DoNotOptimize(unpacked.data());
  }
}

BENCHMARK(BM_Rebuild)
    ->ArgsProduct({{0, 1, 8}, {0, 1}})
    ->ArgNames({"alpha", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ZlibFloor)->Arg(0)->Arg(1)->Arg(8)->ArgName("alpha")->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time per iteration of every run for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (int alpha : {0, 1, 8}) {
      const std::string rebuild = "BM_Rebuild/alpha:" + std::to_string(alpha) + "/compressed:1/real_time";
      const std::string floor = "BM_ZlibFloor/alpha:" + std::to_string(alpha) + "/real_time";
      const auto r = times_.find(rebuild);
      const auto f = times_.find(floor);
      if (r == times_.end() || f == times_.end()) continue;
      std::printf("alpha %d: compressed rebuild %.2f ms, zlib floor %.2f ms, ratio %.3f\n", alpha, r->second,
                  f->second, r->second / f->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(BenchFolder(), ignored);
  return 0;
}
