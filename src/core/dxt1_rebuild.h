// The rebuild of a DXT1 texture's lower levels. The top level's blocks are
// kept byte for byte; decoded (core/dxt1_decode.h), they start a chain of
// full-precision levels, each the 2 x 2 box filter of the one above, the
// mask travelling as coverage as in the raster rebuild. Each level of side
// 4 and up is encoded from that chain (never from an encoded level), with
// punch-through for channelCount 4 (clear where coverage < 128); the 2 x 2
// and 1 x 1 levels are written raw.
#ifndef DIDEROZ_CORE_DXT1_REBUILD_H_
#define DIDEROZ_CORE_DXT1_REBUILD_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ace_image.h"
#include "core/dxt1_format.h"
#include "core/platform.h"

namespace dideroz {

struct Dxt1Rebuilt {
  // Why the texture is not rebuilt; empty when it is.
  std::string refusal;
  // The rebuilt plain form.
  std::vector<std::uint8_t> plain;
  // The input's lower levels are byte for byte those of `plain`.
  bool lowerLevelsSame = false;
  // With `measure`: the PSNR in dB of the input's lower levels, decoded,
  // against the full-precision chain the rebuild encodes (red, green and
  // blue of every texel of every lower level); nothing when they are equal.
  std::optional<double> psnrDb;
};

// Rebuilds a plain DXT1 texture (a container's plain copy, say). A file
// that does not match the layout is refused with the reason.
Dxt1Rebuilt RebuildDxt1(std::span<const std::uint8_t> plain, bool measure = false);

// The bytes of a DXT1 texture file, plain or container, read whole; a file
// longer than any DXT1 texture can be (a container holding the largest with
// room for deflate's overhead) is not read: nothing. Throws FileError.
std::optional<std::vector<std::uint8_t>> ReadDxt1File(const std::string& path);
// The same from a texture opened already; `path` names it in messages.
std::optional<std::vector<std::uint8_t>> ReadDxt1File(const TextureHandle& texture,
                                                      const std::string& path);

// RebuildDxt1 on a file's bytes: a container is inflated first (refused
// when it does not inflate or outgrows the largest DXT1 texture).
Dxt1Rebuilt RebuildDxt1File(std::span<const std::uint8_t> fileBytes, bool measure = false);

// The full-precision level a DXT1 level of `layout` holds in `plain`: its
// blocks decoded, or its raw rows (channel 3 the mask as coverage, 255 where
// the mask holds no bit). Channels: the layout's channel count.
PixelArray ReadDxt1Level(std::span<const std::uint8_t> plain, const Dxt1Layout& layout, std::size_t level);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_DXT1_REBUILD_H_
