// The command line measured from outside, as whole processes, each against
// its reference in the same run, in turns (A B B A ...), with the median of
// the pair ratios as the figure:
//
//   BM_CompressedOverFloor/alpha   `dideroz TEX /s` on a compressed 1024 x
//       1024 texture against zlib_floor, which reads, inflates and deflates
//       the same payload at the same level and replaces the file the same way
//   BM_PlainOverTwoCopies/alpha    `dideroz TEX /u /s` on a plain one against
//       copying the file over itself twice with the same flush
//   BM_PeakMemory/alpha/compressed the largest resident size of
//       `dideroz TEX /s` as /usr/bin/time -v tells it, against the texture's
//       plain size (no turns: a size, not a time)
//   BM_BatchOverPassEngine/side/count/jobs  one `dideroz -r -q -j N TREE`
//       against the directory window's pass engine in this process over the
//       same tree, both with N workers (0: one per core)
//   BM_BatchOverShellLoop/side/count/jobs   the same batch call against a
//       shell loop that runs `dideroz TEX /s` on each texture
//   BM_BatchFastOverZlib/side/count   a batch call on every core with
//       --compressor=fast against the same with zlib
//   BM_BatchWorkerOverSingleFile/count/compressed   `dideroz -r -q -j 1`
//       against a shell loop of single-file processes, compressed or plain
//   BM_ConvertOverBatch/count   ImageMagick's convert making the same mip
//       chains (uncompressed DDS) via xargs -P N against the plain batch call
//       on N workers: the figure is convert over DiderOz
//   BM_PeakPerWorker/jobs/compressed   the peak resident size of a batch
//       call beyond that of one without textures, per worker, against a
//       texture's plain size
//   BM_CurrentRebuildOverCheck/count/compressed   a rebuild call over a tree
//       of current textures against a --check call over it
//   BM_BudgetPeak/side/count/budget_mb   the peak resident size of -j 15
//       over large textures under --memory and without a budget (no turns)
//
// The trees hold stale compressed textures of each alpha type, so every
// texture is rebuilt and written by both sides; they are planted anew before
// each run. The program prints the figures with the number of cores and the
// load average, and removes its trees at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_support.h"
#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/platform.h"
#include "pass/zelop_dir_pass.h"
#include "tools/sample_pictures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kSide = 1024;

int Cores() { return dideroz::UsableProcessorCount(); }

// What a child process took.
struct Child {
  int status = -1;
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs `arguments` (the program first, by its full path) with its output
// thrown away, or kept in `output` when one is given.
Child Spawn(const std::vector<std::string>& arguments, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Child child;
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) std::abort();
  child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child.peakKilobytes = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A texture as it is after a rebuild (fresh mips), plain or in its container.
const Bytes& FreshTexture(std::int16_t alpha, bool compressed) {
  static std::map<std::pair<int, bool>, Bytes> textures;
  Bytes& file = textures[{alpha, compressed}];
  if (file.empty()) {
    dideroz::DefaultAnswerMessenger messenger;
    dideroz::AceFile texture(messenger);
    texture.LoadBytes(dideroz::tools::StaleTexture(kSide, alpha));
    file = texture.BuildPlainFile();
    if (compressed && dideroz::WrapInContainer(file) != 0) std::abort();
  }
  return file;
}

void Plant(const std::string& path, const Bytes& bytes) {
  dideroz::RemoveFileQuietly(path);
  dideroz::WriteNewFile(path, bytes);
}

// Figures for the closing lines, in the order measured.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// Times A and B in turns, once each per iteration, the one that goes first
// changing every time (A B B A A B ...) so that neither gains from going
// first or second; `prepare` runs untimed before each.
template <typename Prepare, typename RunA, typename RunB>
void InTurns(benchmark::State& state, const std::string& label, Prepare prepare, RunA runA, RunB runB) {
  std::vector<double> ratios;
  std::vector<double> as;
  std::vector<double> bs;
  bool aFirst = true;
  for (auto _ : state) {
    state.PauseTiming();
    double a = 0;
    double b = 0;
    if (aFirst) {
      prepare();
      a = runA();
      prepare();
      b = runB();
    } else {
      prepare();
      b = runB();
      prepare();
      a = runA();
    }
    aFirst = !aFirst;
    state.ResumeTiming();
    as.push_back(a);
    bs.push_back(b);
    ratios.push_back(a / b);
  }
  const double ratio = Median(ratios);
  state.counters["a_ms"] = 1000 * Median(as);
  state.counters["b_ms"] = 1000 * Median(bs);
  state.counters["ratio"] = ratio;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  Lines().push_back(label + Format(": %.1f ms against %.1f ms, median of pair ratios %.3f", 1000 * Median(as),
                                   1000 * Median(bs), ratio) +
                    Format(" (%g pairs, load %.1f)", static_cast<double>(ratios.size()), load[0]));
}

std::string TexturePath() { return dideroz::bench::BenchFolder() + "/texture.ace"; }

void BM_CompressedOverFloor(benchmark::State& state) {
  const auto alpha = static_cast<std::int16_t>(state.range(0));
  const Bytes& input = FreshTexture(alpha, true);
  const std::string path = TexturePath();
  InTurns(
      state, "compressed rebuild, alpha " + std::to_string(alpha) + ", over the zlib floor",
      [&] { Plant(path, input); },
      [&] {
        const Child child = Spawn({DIDEROZ_PROGRAM, path, "/s"});
        if (child.status != 0) state.SkipWithError("dideroz failed");
        return child.seconds;
      },
      [&] {
        const Child child = Spawn({ZLIB_FLOOR_PROGRAM, "compress", path});
        if (child.status != 0) state.SkipWithError("zlib_floor failed");
        return child.seconds;
      });
}

void BM_PlainOverTwoCopies(benchmark::State& state) {
  const auto alpha = static_cast<std::int16_t>(state.range(0));
  const Bytes& input = FreshTexture(alpha, false);
  const std::string path = TexturePath();
  InTurns(
      state, "plain rebuild, alpha " + std::to_string(alpha) + ", over two copies",
      [&] { Plant(path, input); },
      [&] {
        const Child child = Spawn({DIDEROZ_PROGRAM, path, "/u", "/s"});
        if (child.status != 0) state.SkipWithError("dideroz failed");
        return child.seconds;
      },
      [&] {
        const Child child = Spawn({ZLIB_FLOOR_PROGRAM, "copy2", path});
        if (child.status != 0) state.SkipWithError("zlib_floor failed");
        return child.seconds;
      });
}

// The largest resident size /usr/bin/time -v reports for one run.
long PeakKilobytesByTime(const std::vector<std::string>& command) {
  std::vector<std::string> arguments = {"/usr/bin/time", "-v"};
  arguments.insert(arguments.end(), command.begin(), command.end());
  const std::string report = dideroz::bench::BenchFolder() + "/time.txt";
  Spawn(arguments, report);
  std::ifstream in(report);
  const std::string key = "Maximum resident set size (kbytes): ";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(key);
    if (at != std::string::npos) return std::stol(line.substr(at + key.size()));
  }
  return 0;
}

void BM_PeakMemory(benchmark::State& state) {
  const auto alpha = static_cast<std::int16_t>(state.range(0));
  const bool compressed = state.range(1) != 0;
  const Bytes& input = FreshTexture(alpha, compressed);
  const std::size_t plainSize = FreshTexture(alpha, false).size();
  const std::string path = TexturePath();
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Plant(path, input);
    state.ResumeTiming();
    peak = std::max(peak, PeakKilobytesByTime({DIDEROZ_PROGRAM, path, compressed ? "/s" : "/u", "/s"}));
  }
  const double ratio = 1024.0 * static_cast<double>(peak) / static_cast<double>(plainSize);
  state.counters["peak_kB"] = static_cast<double>(peak);
  state.counters["ratio"] = ratio;
  Lines().push_back("peak memory, alpha " + std::to_string(alpha) + (compressed ? ", compressed" : ", plain") +
                    Format(": %.0f kB, %.2f times the plain size of %.0f kB", static_cast<double>(peak), ratio,
                           static_cast<double>(plainSize) / 1024.0));
}

// A tree of stale compressed textures, in folders of 100.
struct Tree {
  std::string root;
  std::vector<std::string> relatives;
  std::vector<const Bytes*> bytes;
};

// The textures of a tree: stale, or `fresh` as a rebuild writes them (so
// that a rebuild finds them current); compressed or plain.
enum class TreeKind { StaleCompressed, StalePlain, FreshCompressed, FreshPlain };

const Tree& TreeOf(std::int32_t side, int count, TreeKind kind = TreeKind::StaleCompressed) {
  static std::map<std::tuple<int, int, int>, Tree> trees;
  static std::map<std::tuple<int, int, int>, Bytes> textures;
  Tree& tree = trees[{side, count, static_cast<int>(kind)}];
  if (!tree.root.empty()) return tree;
  tree.root = dideroz::bench::BenchFolder() + "/" + std::to_string(side) + "x" + std::to_string(count) + "k" +
              std::to_string(static_cast<int>(kind));
  const bool fresh = kind == TreeKind::FreshCompressed || kind == TreeKind::FreshPlain;
  const bool compressed = kind == TreeKind::StaleCompressed || kind == TreeKind::FreshCompressed;
  for (const std::int16_t alpha : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
    Bytes& file = textures[{side, alpha, static_cast<int>(kind)}];
    if (!file.empty()) continue;
    file = dideroz::tools::StaleTexture(side, alpha);
    if (fresh) {
      dideroz::DefaultAnswerMessenger messenger;
      dideroz::AceFile texture(messenger);
      texture.LoadBytes(file);
      file = texture.BuildPlainFile();
    }
    if (compressed && dideroz::WrapInContainer(file) != 0) std::abort();
  }
  const int alphas[] = {0, 1, 8};
  for (int i = 0; i < count; ++i) {
    std::string relative = "f";
    relative += std::to_string(i / 100);
    relative += "/t";
    relative += std::to_string(1000 + i);
    relative += ".ace";
    tree.relatives.push_back(relative);
    tree.bytes.push_back(&textures[{side, alphas[i % 3], static_cast<int>(kind)}]);
  }
  return tree;
}

// Plants the tree anew, written out from memory (a hard link to a master
// copy would be rewritten in place, master and all), and puts it on disk,
// so that no run pays for the planting's write-back.
void Replant(const Tree& tree) {
  std::error_code ignored;
  fs::remove_all(tree.root, ignored);
  for (std::size_t i = 0; i < tree.relatives.size(); ++i) {
    const std::string path = tree.root + "/" + tree.relatives[i];
    fs::create_directories(fs::path(path).parent_path());
    dideroz::WriteNewFile(path, *tree.bytes[i]);
  }
  ::sync();
}

double BatchCall(benchmark::State& state, const Tree& tree, int jobs) {
  const Child child = Spawn({DIDEROZ_PROGRAM, "-r", "-q", "-j", std::to_string(jobs), tree.root});
  if (child.status != 0) state.SkipWithError("the batch call failed");
  return child.seconds;
}

void BM_BatchOverPassEngine(benchmark::State& state) {
  const Tree& tree = TreeOf(static_cast<std::int32_t>(state.range(0)), static_cast<int>(state.range(1)));
  const int workers = state.range(2) == 0 ? Cores() : static_cast<int>(state.range(2));
  InTurns(
      state,
      "batch over the pass engine, " + std::to_string(state.range(1)) + " of " + std::to_string(state.range(0)) +
          ", " + std::to_string(workers) + " workers",
      [&] { Replant(tree); }, [&] { return BatchCall(state, tree, workers); },
      [&] {
        dideroz::DefaultAnswerMessenger messenger;
        dideroz::PassSettings settings;
        settings.includeSubfolders = true;
        settings.workers = workers;
        std::string log;
        dideroz::RunnerHooks hooks;
        hooks.log = [&log](std::string_view piece) { log.append(piece); };
        const Clock::time_point start = Clock::now();
        dideroz::DirectoryPass pass(settings, messenger, std::move(hooks));
        const dideroz::PassCounts counts = pass.Zelop(tree.root);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (counts.zeloppedCount != static_cast<std::int32_t>(tree.relatives.size())) {
          state.SkipWithError("the pass did not rebuild every texture");
        }
        return seconds;
      });
}

void BM_BatchOverShellLoop(benchmark::State& state) {
  const Tree& tree = TreeOf(static_cast<std::int32_t>(state.range(0)), static_cast<int>(state.range(1)));
  const int jobs = state.range(2) == 0 ? Cores() : static_cast<int>(state.range(2));
  InTurns(
      state,
      "batch (" + std::to_string(jobs) + " jobs) over a shell loop, " + std::to_string(state.range(1)) + " of " +
          std::to_string(state.range(0)),
      [&] { Replant(tree); }, [&] { return BatchCall(state, tree, jobs); },
      [&] {
        const Child child = Spawn({"/bin/sh", "-c", "for f in \"$0\"/*/*.ace; do \"$1\" \"$f\" /s || exit 1; done",
                                   tree.root, DIDEROZ_PROGRAM});
        if (child.status != 0) state.SkipWithError("the shell loop failed");
        return child.seconds;
      });
}

// --compressor=fast against the zlib road, one batch call each over the
// same stale tree on every core.
void BM_BatchFastOverZlib(benchmark::State& state) {
  const Tree& tree = TreeOf(static_cast<std::int32_t>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string jobs = std::to_string(Cores());
  InTurns(
      state, "batch with --compressor=fast over zlib, " + std::to_string(state.range(1)) + " of " +
                 std::to_string(state.range(0)) + ", " + jobs + " jobs",
      [&] { Replant(tree); },
      [&] {
        const Child child = Spawn({DIDEROZ_PROGRAM, "-r", "-q", "-j", jobs, "--compressor=fast", tree.root});
        if (child.status != 0) state.SkipWithError("the fast batch call failed");
        return child.seconds;
      },
      [&] { return BatchCall(state, tree, Cores()); });
}

// One batch worker against single-file processes, texture by texture, over
// the same stale tree: compressed (1) or plain with -u (0).
void BM_BatchWorkerOverSingleFile(benchmark::State& state) {
  const bool compressed = state.range(1) != 0;
  const Tree& tree = TreeOf(kSide, static_cast<int>(state.range(0)),
                            compressed ? TreeKind::StaleCompressed : TreeKind::StalePlain);
  InTurns(
      state, std::string("one batch worker over single-file processes, ") + (compressed ? "compressed" : "plain") +
                 ", " + std::to_string(state.range(0)) + " of " + std::to_string(kSide),
      [&] { Replant(tree); },
      [&] {
        std::vector<std::string> arguments = {DIDEROZ_PROGRAM, "-r", "-q", "-j", "1"};
        if (!compressed) arguments.push_back("-u");
        arguments.push_back(tree.root);
        const Child child = Spawn(arguments);
        if (child.status != 0) state.SkipWithError("the batch call failed");
        return child.seconds;
      },
      [&] {
        const Child child = Spawn({"/bin/sh", "-c",
                                   std::string("for f in \"$0\"/*/*.ace; do \"$1\" \"$f\" /s ") +
                                       (compressed ? "" : "/u ") + "|| exit 1; done",
                                   tree.root, DIDEROZ_PROGRAM});
        if (child.status != 0) state.SkipWithError("the shell loop failed");
        return child.seconds;
      });
}

// ImageMagick's convert making the same mip chain (to an uncompressed DDS
// file, every level down to 1 x 1) from the same pictures, N processes at a
// time by xargs -P N, against the plain batch call on N workers: the figure
// is convert over the batch call.
void BM_ConvertOverBatch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Tree& tree = TreeOf(kSide, count, TreeKind::StalePlain);
  const std::string pictures = dideroz::bench::BenchFolder() + "/pictures";
  const std::string jobs = std::to_string(Cores());
  std::error_code ignored;
  fs::remove_all(pictures, ignored);
  fs::create_directories(pictures);
  const int alphas[] = {0, 1, 8};
  for (int i = 0; i < count; ++i) {
    // The top level of the tree's i-th texture, as a PAM picture.
    const dideroz::PixelArray top = dideroz::tools::Picture(kSide, static_cast<std::int16_t>(alphas[i % 3]));
    const std::string tuple = top.channels() == 4 ? "RGB_ALPHA" : "RGB";
    std::string head = "P7\nWIDTH " + std::to_string(kSide) + "\nHEIGHT " + std::to_string(kSide) +
                       "\nDEPTH " + std::to_string(top.channels()) + "\nMAXVAL 255\nTUPLTYPE " + tuple +
                       "\nENDHDR\n";
    Bytes file(head.begin(), head.end());
    file.insert(file.end(), top.data(), top.data() + static_cast<std::ptrdiff_t>(top.size()));
    dideroz::WriteNewFile(pictures + "/p" + std::to_string(1000 + i) + ".pam", file);
  }
  InTurns(
      state, "convert via xargs -P " + jobs + " over the plain batch call, " + std::to_string(count) + " of " +
                 std::to_string(kSide),
      [&] {
        Replant(tree);
        for (const auto& entry : fs::directory_iterator(pictures)) {
          if (entry.path().extension() == ".dds") fs::remove(entry.path());
        }
        ::sync();
      },
      [&] {
        const Child child = Spawn(
            {"/bin/sh", "-c",
             "ls \"$0\"/*.pam | xargs -P \"$1\" -I{} convert {} -define dds:compression=none "
             "-define dds:mipmaps=11 {}.dds",
             pictures, jobs});
        if (child.status != 0) state.SkipWithError("convert failed");
        return child.seconds;
      },
      [&] {
        const Child child = Spawn({DIDEROZ_PROGRAM, "-r", "-q", "-u", "-j", jobs, tree.root});
        if (child.status != 0) state.SkipWithError("the batch call failed");
        return child.seconds;
      });
}

// The peak resident size of a batch call on K workers beyond that of one
// that rebuilds nothing, per worker, against the plain size of a texture.
void BM_PeakPerWorker(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  const bool compressed = state.range(1) != 0;
  const Tree& tree = TreeOf(kSide, 4 * jobs, compressed ? TreeKind::StaleCompressed : TreeKind::StalePlain);
  const std::string empty = dideroz::bench::BenchFolder() + "/empty";
  fs::create_directories(empty);
  // The largest plain size among the tree's textures (8-bit alpha).
  const double plainSize = static_cast<double>(FreshTexture(8, false).size());
  long peak = 0;
  long base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Replant(tree);
    state.ResumeTiming();
    std::vector<std::string> command = {DIDEROZ_PROGRAM, "-r", "-q", "-j", std::to_string(jobs)};
    if (!compressed) command.push_back("-u");
    command.push_back(tree.root);
    peak = std::max(peak, PeakKilobytesByTime(command));
    base = std::max(base, PeakKilobytesByTime({DIDEROZ_PROGRAM, "-r", "-q", "-n", empty}));
  }
  const double perWorker = 1024.0 * static_cast<double>(peak - base) / jobs;
  state.counters["per_worker_ratio"] = perWorker / plainSize;
  Lines().push_back("peak memory per worker, " + std::to_string(jobs) + " workers, " +
                    (compressed ? "compressed" : "plain") +
                    Format(": %.0f kB peak, %.0f kB without textures, %.2f times the plain size of %.0f kB per worker",
                           static_cast<double>(peak), static_cast<double>(base), perWorker / plainSize,
                           plainSize / 1024.0));
}

// A rebuild call over a tree whose textures are all current against a
// check over it: both find every texture current and write nothing.
void BM_CurrentRebuildOverCheck(benchmark::State& state) {
  const bool compressed = state.range(1) != 0;
  const Tree& tree = TreeOf(kSide, static_cast<int>(state.range(0)),
                            compressed ? TreeKind::FreshCompressed : TreeKind::FreshPlain);
  Replant(tree);
  const std::string jobs = std::to_string(Cores());
  std::vector<std::string> rebuild = {DIDEROZ_PROGRAM, "-r", "-q", "-j", jobs};
  if (!compressed) rebuild.push_back("-u");
  rebuild.push_back(tree.root);
  // The first re-run, which has no record of the containers yet and so
  // compresses each again to know it current; the runs in turns have it.
  const std::string record = dideroz::bench::BenchFolder() + "/cache/dideroz/verified-streams";
  std::error_code ignored;
  fs::remove(record, ignored);
  const Child first = Spawn(rebuild);
  const Child firstCheck = Spawn({DIDEROZ_PROGRAM, "-r", "-q", "-n", "-j", jobs, tree.root});
  if (first.status != 0 || firstCheck.status != 0) state.SkipWithError("a first run failed");
  Lines().push_back(std::string("first re-run over a current tree, ") + (compressed ? "compressed" : "plain") +
                    Format(", without a record: %.1f ms against a check's %.1f ms, ratio %.3f",
                           1000 * first.seconds, 1000 * firstCheck.seconds, first.seconds / firstCheck.seconds));
  InTurns(
      state, std::string("rebuild over a current tree against --check, ") + (compressed ? "compressed" : "plain") +
                 ", " + std::to_string(state.range(0)) + " of " + std::to_string(kSide) + ", " + jobs + " jobs",
      [] {},
      [&] {
        // Status 0 with -q: every texture already current (or rebuilt,
        // which the check run after it would tell as stale).
        const Child child = Spawn(rebuild);
        if (child.status != 0) state.SkipWithError("the rebuild call failed");
        return child.seconds;
      },
      [&] {
        const Child child = Spawn({DIDEROZ_PROGRAM, "-r", "-q", "-n", "-j", jobs, tree.root});
        if (child.status != 0) state.SkipWithError("the check found a texture that is not current");
        return child.seconds;
      });
}

// The peak resident size of a batch call over large textures on many
// workers, under a memory budget and without one (a budget beyond any need).
void BM_BudgetPeak(benchmark::State& state) {
  const auto side = static_cast<std::int32_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const std::string budget = "--memory=" + std::to_string(state.range(2)) + "M";
  const Tree& tree = TreeOf(side, count);
  long limited = 0;
  long free = 0;
  double limitedSeconds = 0;
  double freeSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Replant(tree);
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    limited = std::max(limited, PeakKilobytesByTime({DIDEROZ_PROGRAM, "-r", "-q", "-j", "15", budget, tree.root}));
    limitedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    Replant(tree);
    state.ResumeTiming();
    start = Clock::now();
    free = std::max(free, PeakKilobytesByTime({DIDEROZ_PROGRAM, "-r", "-q", "-j", "15", "--memory=1T", tree.root}));
    freeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  Lines().push_back("peak memory of -j 15 over " + std::to_string(count) + " of " + std::to_string(side) + ", " +
                    budget + Format(": %.0f MB (%.1f s); without a budget %.0f MB (%.1f s)",
                                    static_cast<double>(limited) / 1024.0, limitedSeconds,
                                    static_cast<double>(free) / 1024.0, freeSeconds));
}

BENCHMARK(BM_BatchFastOverZlib)->Args({1024, 1000})->ArgNames({"side", "count"})->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchWorkerOverSingleFile)->Args({20, 1})->Args({20, 0})->ArgNames({"count", "compressed"})
    ->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOverBatch)->Arg(120)->ArgName("count")->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakPerWorker)->Args({1, 0})->Args({5, 0})->Args({1, 1})->Args({5, 1})
    ->ArgNames({"jobs", "compressed"})->Iterations(2);
BENCHMARK(BM_CurrentRebuildOverCheck)->Args({300, 1})->Args({300, 0})->ArgNames({"count", "compressed"})
    ->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetPeak)->Args({4096, 15, 500})->ArgNames({"side", "count", "budget_mb"})->Iterations(1);

BENCHMARK(BM_CompressedOverFloor)->Arg(0)->Arg(8)->ArgName("alpha")->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOverTwoCopies)->Arg(0)->Arg(8)->ArgName("alpha")->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)
    ->Args({0, 1})->Args({1, 1})->Args({8, 1})->Args({0, 0})->Args({1, 0})->Args({8, 0})
    ->ArgNames({"alpha", "compressed"})->Iterations(3);
BENCHMARK(BM_BatchOverPassEngine)->Args({128, 2000, 0})->Args({1024, 1000, 0})->Args({1024, 60, 1})
    ->ArgNames({"side", "count", "jobs"})
    ->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchOverShellLoop)->Args({128, 2000, 0})->Args({128, 2000, 1})->Args({1024, 1000, 0})
    ->ArgNames({"side", "count", "jobs"})->Iterations(2)->Unit(benchmark::kMillisecond);

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void PrintRatios() const {
    std::printf("%d cores\n", Cores());
    for (const std::string& line : Lines()) std::printf("%s\n", line.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The record of verified containers that the batch calls keep goes to
  // the benchmark's folder, not the user's cache.
  ::setenv("XDG_CACHE_HOME", (dideroz::bench::BenchFolder() + "/cache").c_str(), 1);
  FigureReporter reporter;
  return dideroz::bench::RunAndReport(argc, argv, reporter);
}
