// The cost of rebuilding a 1024 x 1024 texture of each alpha type, plain and
// compressed, next to the floor that no compressed rebuild can beat: zlib's
// compress plus uncompress of the same payload. After the runs it prints the
// ratio of each compressed rebuild to that floor, measured in turns.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/compressor.h"
#include "core/file_services.h"
#include "core/platform.h"
#include "tools/sample_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kSide = 1024;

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
  const std::string path = dideroz::bench::BenchFolder() + "/texture.ace";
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
void CompressAndUncompress(const Bytes& payload, Bytes& packed, Bytes& unpacked) {
  uLongf packedLength = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packedLength, payload.data(), static_cast<uLong>(payload.size()));
  uLongf unpackedLength = static_cast<uLongf>(unpacked.size());
  uncompress(unpacked.data(), &unpackedLength, packed.data(), packedLength);
  benchmark::DoNotOptimize(unpacked.data());
}

void BM_ZlibFloor(benchmark::State& state) {
  const Bytes& plain = Rebuilt(static_cast<std::int16_t>(state.range(0)));
  const Bytes payload(plain.begin() + 16, plain.end());
  Bytes packed(compressBound(static_cast<uLong>(payload.size())));
  Bytes unpacked(payload.size());
  for (auto _ : state) CompressAndUncompress(payload, packed, unpacked);
}

// The compressed rebuild and the floor taken in turns within each
// iteration, so that a machine whose speed drifts (other work, clock
// changes) slows both alike; the ratio of their sums is the figure.
void BM_CompressedRebuildOverFloor(benchmark::State& state) {
  const auto alphaType = static_cast<std::int16_t>(state.range(0));
  const Bytes& input = Input(alphaType, true);
  const Bytes& plain = Rebuilt(alphaType);
  const Bytes payload(plain.begin() + 16, plain.end());
  Bytes packed(compressBound(static_cast<uLong>(payload.size())));
  Bytes unpacked(payload.size());
  const std::string path = dideroz::bench::BenchFolder() + "/texture.ace";
  dideroz::DefaultAnswerMessenger messenger;
  double rebuildSeconds = 0;
  double floorSeconds = 0;
  double rebuildBest = 1e9;
  double floorBest = 1e9;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    dideroz::RemoveFileQuietly(path);
    dideroz::WriteNewFile(path, input);
    const auto start = Clock::now();
    dideroz::AceFile texture(messenger);
    texture.SetCompressed(true);
    if (texture.ZelopFile(path, dideroz::RebuildOptions{true, false}) != 0) {
      state.SkipWithError("rebuild failed");
    }
    const auto rebuilt = Clock::now();
    CompressAndUncompress(payload, packed, unpacked);
    const auto floored = Clock::now();
    const double rebuild = std::chrono::duration<double>(rebuilt - start).count();
    const double floor = std::chrono::duration<double>(floored - rebuilt).count();
    rebuildSeconds += rebuild;
    floorSeconds += floor;
    rebuildBest = std::min(rebuildBest, rebuild);
    floorBest = std::min(floorBest, floor);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rebuild_ms"] = 1000.0 * rebuildSeconds / n;
  state.counters["floor_ms"] = 1000.0 * floorSeconds / n;
  state.counters["ratio"] = rebuildSeconds / floorSeconds;
  // The best of each: what the machine gives without interference, the
  // disk's flush included.
  state.counters["best_ratio"] = rebuildBest / floorBest;
}

// One compressed rebuild (a stale container in, a container out) with a
// compressor; the seconds it took, and the file's size after it.
std::pair<double, std::size_t> TimedRebuild(const Bytes& input, const std::string& path,
                                            dideroz::Compressor compressor) {
  dideroz::RemoveFileQuietly(path);
  dideroz::WriteNewFile(path, input);
  dideroz::DefaultAnswerMessenger messenger;
  const auto start = std::chrono::steady_clock::now();
  dideroz::AceFile texture(messenger);
  texture.SetCompressed(true);
  if (texture.ZelopFile(path, dideroz::RebuildOptions{true, false, compressor}) != 0) std::abort();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, dideroz::ReadWholeFile(path).size()};
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::string>& CompressorLines() {
  static std::vector<std::string> lines;
  return lines;
}

// The compressed rebuild with fast (1) or small (2) against the zlib road,
// in turns (A B B A ...), on a stale container of random-looking picture
// data: the median of the pair ratios of the times, and the sizes' ratio.
void BM_CompressorOverZlib(benchmark::State& state) {
  const auto alphaType = static_cast<std::int16_t>(state.range(0));
  const auto compressor = static_cast<dideroz::Compressor>(state.range(1));
  Bytes input = dideroz::tools::StaleTexture(kSide, alphaType);
  if (dideroz::WrapInContainer(input) != 0) std::abort();
  const std::string path = dideroz::bench::BenchFolder() + "/texture.ace";
  std::vector<double> ratios;
  std::size_t size = 0;
  std::size_t zlibSize = 0;
  bool first = true;
  for (auto _ : state) {
    std::pair<double, std::size_t> a;
    std::pair<double, std::size_t> b;
    if (first) {
      a = TimedRebuild(input, path, compressor);
      b = TimedRebuild(input, path, dideroz::Compressor::Zlib);
    } else {
      b = TimedRebuild(input, path, dideroz::Compressor::Zlib);
      a = TimedRebuild(input, path, compressor);
    }
    first = !first;
    ratios.push_back(a.first / b.first);
    size = a.second;
    zlibSize = b.second;
  }
  const double ratio = MedianOf(ratios);
  const double sizeRatio = static_cast<double>(size) / static_cast<double>(zlibSize);
  state.counters["time_ratio"] = ratio;
  state.counters["size_ratio"] = sizeRatio;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  char line[256];
  std::snprintf(line, sizeof line,
                "compressed rebuild, alpha %d, %s over zlib: time %.3f (median of %zu pair ratios), "
                "size %.3f (%zu against %zu bytes), load %.1f",
                alphaType, std::string(dideroz::CompressorName(compressor)).c_str(), ratio, ratios.size(),
                sizeRatio, size, zlibSize, load[0]);
  CompressorLines().push_back(line);
}

BENCHMARK(BM_Rebuild)
    ->ArgsProduct({{0, 1, 8}, {0, 1}})
    ->ArgNames({"alpha", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ZlibFloor)->Arg(0)->Arg(1)->Arg(8)->ArgName("alpha")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompressedRebuildOverFloor)
    ->Arg(0)->Arg(1)->Arg(8)->ArgName("alpha")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_CompressorOverZlib)
    ->ArgsProduct({{0, 1, 8}, {1, 2}})
    ->ArgNames({"alpha", "compressor"})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Prints the ratio of each compressed rebuild to the floor at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto ratio = run.counters.find("ratio");
      if (run.run_type == Run::RT_Iteration && ratio != run.counters.end()) {
        lines_.push_back(run.benchmark_name() + ": compressed rebuild " +
                         Format(run.counters.at("rebuild_ms")) + " ms, zlib floor " +
                         Format(run.counters.at("floor_ms")) + " ms, ratio " + Format(ratio->second, 3) +
                         " (best against best " + Format(run.counters.at("best_ratio"), 3) + ")");
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("%d cores\n", dideroz::UsableProcessorCount());
    for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
    for (const std::string& line : CompressorLines()) std::printf("%s\n", line.c_str());
  }

 private:
  static std::string Format(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
  }
  std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return dideroz::bench::RunAndReport(argc, argv, reporter);
}
