// Measures how much memory one rebuild of a 1024 x 1024 texture holds at its
// peak beyond the process's baseline. The input is made in a child process,
// so that only the rebuild itself raises this process's high-water mark.
//
//   rebuild_peak_memory [alpha type 0|1|8] [compressed 0|1]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/platform.h"
#include "tools/sample_pictures.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const auto alphaType = static_cast<std::int16_t>(argc > 1 ? std::atoi(argv[1]) : 8);
  const bool compressed = argc > 2 ? std::atoi(argv[2]) != 0 : true;
  std::string folder = dideroz::TempDirectory() + "/dideroz-peak-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const std::string path = folder + "/texture.ace";

  const pid_t child = fork();
  if (child == 0) {
    std::vector<std::uint8_t> input = dideroz::tools::StaleTexture(1024, alphaType);
    if (compressed && dideroz::WrapInContainer(input) != 0) _exit(1);
    dideroz::WriteNewFile(path, input);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return 1;

  const long baseline = PeakKilobytes();
  dideroz::DefaultAnswerMessenger messenger;
  int result = 0;
  {
    dideroz::AceFile texture(messenger);
    texture.SetCompressed(compressed);
    result = texture.ZelopFile(path, dideroz::RebuildOptions{compressed, false});
  }
  const long peak = PeakKilobytes();
  std::printf("alpha %d, compressed %d: peak %.1f MB beyond a baseline of %.1f MB (result %d)\n", alphaType,
              compressed ? 1 : 0, static_cast<double>(peak - baseline) / 1024.0,
              static_cast<double>(baseline) / 1024.0, result);
  dideroz::RemoveFileQuietly(path);
  ::rmdir(folder.c_str());
  return result == 0 ? 0 : 1;
}
