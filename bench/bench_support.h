// What the benchmark programs share: a private folder for their files and
// a main that prints each reporter's closing lines.
#ifndef DIDEROZ_BENCH_BENCH_SUPPORT_H_
#define DIDEROZ_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/platform.h"

namespace dideroz::bench {

// A fresh folder under the user's temporary folder, made on first use.
inline const std::string& BenchFolder() {
  static const std::string folder = [] {
    std::string pattern = TempDirectory() + "/dideroz-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

// Runs the benchmarks through `reporter`, prints its closing lines
// (PrintRatios) and removes the benchmark folder.
template <class Reporter>
int RunAndReport(int argc, char** argv, Reporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(BenchFolder(), ignored);
  return 0;
}

}  // namespace dideroz::bench

#endif  // DIDEROZ_BENCH_BENCH_SUPPORT_H_
