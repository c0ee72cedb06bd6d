// Decoding DXT1 blocks by one stated convention, the one most decoders
// share: 5- and 6-bit end points widened by bit replication, the colours
// at 1/3 and 2/3 truncated ((2c0 + c1) / 3, (c0 + 2c1) / 3), the midpoint
// of a 3-colour block truncated ((c0 + c1) / 2), and its index 3 black,
// clear in a punch-through (channelCount 4) texture.
#ifndef DIDEROZ_CORE_DXT1_DECODE_H_
#define DIDEROZ_CORE_DXT1_DECODE_H_

#include <array>
#include <cstdint>
#include <span>

#include "core/ace_image.h"

namespace dideroz {

// An RGB 5:6:5 end point widened to 8 bits a channel.
std::array<std::uint8_t, 3> WidenRgb565(std::uint16_t colour);

// The four colours of a block with end points c0 and c1, RGBA: four
// colours when c0 > c1, else c0, c1, their midpoint and a black index 3
// whose alpha is 0 with `punchThrough` and 255 without.
std::array<std::array<std::uint8_t, 4>, 4> Dxt1Palette(std::uint16_t c0, std::uint16_t c1,
                                                       bool punchThrough);

// Decodes the blocks of a level of `side` (a multiple of 4; blocks in rows,
// top row first) into pixels of 3 channels, or of 4 with `punchThrough`,
// channel 3 the coverage (255 set, 0 clear). `blocks` holds exactly
// (side / 4)^2 blocks.
PixelArray DecodeDxt1Level(std::span<const std::uint8_t> blocks, std::int32_t side, bool punchThrough);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_DXT1_DECODE_H_
