// The rebuild of a 1024 x 1024 DXT1 texture's lower levels in memory
// (decode, box chain, encode, layout), taken in turns with its reference,
// the in-memory rebuild of the same picture as a raster texture of the
// matching alpha type (plain output). Each iteration times both; the
// counters give the median of the pair ratios, and the share of the DXT1
// rebuild that the block encoder alone takes on the same levels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <variant>
#include <vector>

#include "core/ace_file.h"
#include "core/dxt1_encoder.h"
#include "core/dxt1_format.h"
#include "core/dxt1_rebuild.h"
#include "tools/sample_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr std::int32_t kSide = 1024;

// The blocks of a level, by the program's encoder.
Bytes Encoded(const dideroz::PixelArray& level, bool punchThrough) {
  Bytes blocks;
  dideroz::Dxt1BlockTexels texels{};
  for (std::int32_t by = 0; by < level.rows() / 4; ++by) {
    for (std::int32_t bx = 0; bx < level.columns() / 4; ++bx) {
      for (std::int32_t t = 0; t < 16; ++t) {
        for (std::int32_t k = 0; k < 4; ++k) {
          texels[static_cast<std::size_t>(4 * t + k)] =
              k < level.channels() ? level.at(4 * by + t / 4, 4 * bx + t % 4, k) : 255;
        }
      }
      const dideroz::Dxt1Block block = dideroz::EncodeDxt1Block(texels, punchThrough);
      blocks.insert(blocks.end(), block.begin(), block.end());
    }
  }
  return blocks;
}

// A DXT1 texture of the sample picture whose lower levels are blank.
Bytes StaleDxt1(std::int32_t channelCount) {
  const dideroz::Dxt1Layout layout = dideroz::Dxt1LayoutFor(kSide, channelCount);
  Bytes file(layout.length, 0);
  dideroz::WriteDxt1Head(layout, file);
  const Bytes top = Encoded(dideroz::tools::Picture(kSide, channelCount == 4 ? 1 : 0), channelCount == 4);
  std::memcpy(file.data() + layout.levels.front().BlockOffset(), top.data(), top.size());
  return file;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_Dxt1RebuildOverRaster(benchmark::State& state) {
  const auto channelCount = static_cast<std::int32_t>(state.range(0));
  const std::int16_t alphaType = channelCount == 4 ? 1 : 0;
  const Bytes dxt1 = StaleDxt1(channelCount);
  const Bytes raster = dideroz::tools::StaleTexture(kSide, alphaType);
  // The lower levels the encoder gets, for its share.
  std::vector<dideroz::PixelArray> chain;
  {
    const auto parsed = dideroz::ParseDxt1(dxt1);
    dideroz::PixelArray level = dideroz::ReadDxt1Level(dxt1, std::get<dideroz::Dxt1Layout>(parsed), 0);
    while (level.rows() > 4) chain.push_back(level = dideroz::HalveLevel(level));
  }
  dideroz::DefaultAnswerMessenger messenger;
  std::vector<double> overRaster;
  std::vector<double> encoderShare;
  for (auto _ : state) {
    const auto start = Clock::now();
    const dideroz::Dxt1Rebuilt rebuilt = dideroz::RebuildDxt1(dxt1);
    benchmark::DoNotOptimize(rebuilt.plain.data());
    const auto dxt1Done = Clock::now();
    Bytes plain;
    if (dideroz::AceFile(messenger).RebuildPlainInMemory(raster, dideroz::RebuildOptions{false, false}, plain) != 0) {
      state.SkipWithError("raster rebuild failed");
    }
    benchmark::DoNotOptimize(plain.data());
    const auto rasterDone = Clock::now();
    for (const dideroz::PixelArray& level : chain) benchmark::DoNotOptimize(Encoded(level, channelCount == 4).data());
    const auto encodeDone = Clock::now();
    if (!rebuilt.refusal.empty()) state.SkipWithError("DXT1 rebuild refused");
    overRaster.push_back(Seconds(start, dxt1Done) / Seconds(dxt1Done, rasterDone));
    encoderShare.push_back(Seconds(rasterDone, encodeDone) / Seconds(start, dxt1Done));
  }
  state.counters["dxt1_over_raster"] = Median(overRaster);
  state.counters["encoder_share"] = Median(encoderShare);
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

BENCHMARK(BM_Dxt1RebuildOverRaster)
    ->Arg(3)->Arg(4)->ArgName("channels")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
