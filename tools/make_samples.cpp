// Writes the sample textures bundled in samples/ with the program's own
// writer. Each sample has stale lower levels (blanked after writing), so a
// rebuild visibly changes it.
//
//   make_samples <output folder>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ace_format.h"
#include "core/file_error.h"
#include "core/platform.h"
#include "tools/sample_pictures.h"

namespace {

struct Sample {
  const char* name;
  std::int32_t side;
  std::int16_t alphaType;
  bool compressed;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const Sample samples[] = {
      {"sign_alpha.ace", 256, dideroz::kAlpha8Bit, true},
      {"fence_mask.ace", 128, dideroz::kAlphaMask, false},
      {"ballast_colour.ace", 64, dideroz::kAlphaNone, false},
  };
  try {
    for (const Sample& sample : samples) {
      std::vector<std::uint8_t> file = dideroz::tools::StaleTexture(sample.side, sample.alphaType);
      if (sample.compressed && dideroz::WrapInContainer(file) != 0) {
        std::fprintf(stderr, "%s: compression failed\n", sample.name);
        return 1;
      }
      const std::string path = folder + "/" + sample.name;
      dideroz::RemoveFileQuietly(path);
      dideroz::WriteNewFile(path, file);
      std::printf("%s\n", path.c_str());
    }
  } catch (const dideroz::FileError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
