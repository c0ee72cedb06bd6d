// Picture-like pixels for the bundled samples and the benchmarks: smooth
// gradients with a little noise, and a round cut-out in channel 3.
#ifndef DIDEROZ_TOOLS_SAMPLE_PICTURES_H_
#define DIDEROZ_TOOLS_SAMPLE_PICTURES_H_

#include <cstdint>
#include <vector>

#include "core/ace_image.h"

namespace dideroz::tools {

PixelArray Picture(std::int32_t side, std::int16_t alphaType);

// A plain .ace file of the picture whose lower levels are blank: the stale
// mips that a rebuild must restore.
std::vector<std::uint8_t> StaleTexture(std::int32_t side, std::int16_t alphaType);

}  // namespace dideroz::tools

#endif  // DIDEROZ_TOOLS_SAMPLE_PICTURES_H_
