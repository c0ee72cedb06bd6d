// Feeds arbitrary bytes to the probe and the loader in memory, and then to
// the file roads, as the program takes them: none may crash; the loader must
// take every file the probe accepts, and what it builds of one must load
// again; the probe of the file says what the probe of the bytes says. A file
// the probe accepts is rebuilt with any options, and the texture is then
// replaced with one the probe accepts, which a second rebuild leaves byte for
// byte as it is, or keeps its bytes and mode, and never a file beside it.
// (Turning 8-bit alpha into a mask is the one rebuild a second one may still
// change: the lower masks come from averaged alpha the first time and from
// the top level's mask the next; a third rebuild changes nothing.) A file the
// probe refuses is never rebuilt: the command line leaves its bytes and mode
// as they were, and nothing beside it.
//
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDIDEROZ_FUZZ=ON -DDIDEROZ_GUI=OFF
//   ninja -C build-fuzz ace_fuzz && build-fuzz/tests/fuzz/ace_fuzz tests/fuzz/corpus samples
//
// The files go to a private folder under DIDEROZ_FUZZ_DIR, else /dev/shm
// (where syncing costs nothing), else the temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/ace_file.h"
#include "core/file_error.h"
#include "core/platform.h"
#include "core/probe.h"
#include "core/rebuild.h"
#include "core/settings.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The mode every input is written with; a failed rebuild must keep it.
constexpr mode_t kMode = 0640;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string base;
    if (const char* chosen = std::getenv("DIDEROZ_FUZZ_DIR")) {
      base = chosen;
    } else if (fs::is_directory("/dev/shm")) {
      base = "/dev/shm";
    } else {
      base = dideroz::TempDirectory();
    }
    std::string pattern = base + "/dideroz-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
  }) == 0;
  (void)removedAtExit;
  return folder;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, std::span<const std::uint8_t> bytes) {
  fs::remove(path);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out));
  }
  Check(::chmod(path.c_str(), kMode) == 0);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  Check(::stat(path.c_str(), &info) == 0);
  return info.st_mode & 07777;
}

// Nothing but the texture in the folder.
bool OnlyTheTexture() {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder())) ++entries;
  return entries == 1;
}

// The rebuild from the probe's bytes, which the probe accepted, as every
// road of the program does it. A failure of the file services counts as not
// replaced.
bool Rebuild(const std::string& path, const dideroz::RebuildOptions& options,
             dideroz::ProbedTexture&& probed) {
  Check(probed.accepted);
  dideroz::DefaultAnswerMessenger quiet;
  try {
    return dideroz::DiderOz(path, options, quiet, std::move(probed));
  } catch (const dideroz::FileError&) {
    return false;
  }
}

// Large sides cost only time here: the layout does not change with size.
// The whole road, with its files and up to a dozen rebuilds, takes smaller
// ones still.
bool SmallEnough(const dideroz::AceFile& texture, std::int32_t side) {
  return texture.NumMips() > 0 && texture.Side() <= side;
}

// A texture the probe refused, through the described command line with
// each option: never rebuilt, its bytes and mode as they were.
void RefusedRoad(std::span<const std::uint8_t> bytes, std::int16_t code) {
  const std::string path = Folder() + "/t.ace";
  Write(path, bytes);
  const dideroz::ProbedTexture probed = dideroz::ProbeForRebuild(path, true);
  Check(!probed.accepted && probed.code == code);
  for (const char* option : {"/s", "/u", "/t"}) {
    dideroz::DefaultAnswerMessenger quiet;
    dideroz::Settings settings;
    const std::optional<int> status = dideroz::ProcessCommandLine({path, "/s", option}, settings, quiet);
    Check(status == dideroz::kExitNotRebuilt);
    Check(Read(path) == Bytes(bytes.begin(), bytes.end()));
    Check(ModeOf(path) == kMode);
    Check(OnlyTheTexture());
  }
  fs::remove(path);
}

void WholeRoad(std::span<const std::uint8_t> bytes, std::int16_t code, bool alpha8Bit) {
  const std::string path = Folder() + "/t.ace";
  for (const bool compress : {false, true}) {
    for (const bool convert : {false, true}) {
      const dideroz::RebuildOptions options{compress, convert};
      Write(path, bytes);
      dideroz::ProbedTexture probed = dideroz::ProbeForRebuild(path, true);
      // The file tells what its bytes told.
      Check(probed.accepted && probed.code == code);
      if (Rebuild(path, options, std::move(probed))) {
        const Bytes output = Read(path);
        Check(ModeOf(path) == kMode);
        std::int16_t outputCode = 0;
        Check(dideroz::ProbeAceFile(path, outputCode, true));
        Check(((outputCode & dideroz::kFlagCompressed) != 0) == compress);
        // A second rebuild of what the first wrote changes nothing.
        Check(Rebuild(path, options, dideroz::ProbeForRebuild(path, true)));
        if (convert && alpha8Bit) {
          const Bytes masked = Read(path);
          Check(Rebuild(path, options, dideroz::ProbeForRebuild(path, true)));
          Check(Read(path) == masked);
        } else {
          Check(Read(path) == output);
        }
      } else {
        Check(Read(path) == Bytes(bytes.begin(), bytes.end()));
        Check(ModeOf(path) == kMode);
      }
      Check(OnlyTheTexture());
    }
  }
  fs::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::int16_t code = 0;
  const bool accepted = dideroz::CheckAceBytes(bytes, size, code, true);
  dideroz::DefaultAnswerMessenger messenger;
  dideroz::AceFile texture(messenger);
  texture.LoadBytes(bytes);
  if (!accepted) {
    // Refused: nothing but the refusal is asked of the program.
    RefusedRoad(bytes, code);
    return 0;
  }
  Check(texture.NumMips() > 0);
  if (SmallEnough(texture, 256)) {
    dideroz::AceFile reloaded(messenger);
    reloaded.LoadBytes(texture.BuildPlainFile());
    Check(reloaded.NumMips() > 0);
  }
  if (SmallEnough(texture, 64)) {
    WholeRoad(bytes, code, texture.AlphaType() == dideroz::kAlpha8Bit);
  }
  return 0;
}
