// The DXT1 block encoder: one 4 x 4 block of RGBA texels to the 8 bytes of
// a DXT1 block (two RGB 5:6:5 end points, then 16 two-bit indices; texel
// (x, y) of the block in bits 2(4y + x) and 2(4y + x) + 1).
#ifndef DIDEROZ_CORE_DXT1_ENCODER_H_
#define DIDEROZ_CORE_DXT1_ENCODER_H_

#include <array>
#include <cstdint>

namespace dideroz {

// One block's texels: texel (x, y) at texels[4 * (4 * y + x) + c], c = 0
// red, 1 green, 2 blue, 3 alpha (coverage for a punch-through texture).
using Dxt1BlockTexels = std::array<std::uint8_t, 64>;
using Dxt1Block = std::array<std::uint8_t, 8>;

// Encodes one block. With `punchThrough` (a texture of channelCount 4) a
// texel is clear exactly when its alpha is below 128: each clear texel
// becomes index 3 of a 3-colour block and no set texel does. Without it
// alpha is ignored and no texel uses index 3 of a 3-colour block, which an
// RGBA reading would take for clear. The same texels always give the same
// bytes, on every system and thread.
Dxt1Block EncodeDxt1Block(const Dxt1BlockTexels& texels, bool punchThrough);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_DXT1_ENCODER_H_
