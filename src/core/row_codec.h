// The row codecs: one pixel row of the file's planar layout to and from
// the pixel array's interleaved one, and one row of the 2 x 2 box filter.
// The reader, the writer and the rebuild roads all go through these, so a
// row is packed and unpacked the same way on every road.
#ifndef DIDEROZ_CORE_ROW_CODEC_H_
#define DIDEROZ_CORE_ROW_CODEC_H_

#include <cstddef>
#include <cstdint>

#include "core/ace_image.h"

namespace dideroz {

// Unpacks one file row (planes red, green, blue, then mask or mask + alpha)
// into row y of `pixels`.
void UnpackRow(const std::uint8_t* row, std::int32_t n, std::int32_t maskBytes,
               std::int16_t alphaType, PixelArray& pixels, std::int32_t y);

// Packs one row of n pixels of `depth` channels into the file row at `out`
// for an alpha type: the colour planes, then the mask and the alpha plane
// where the alpha type has them. Every byte of the row is set.
void PackRow(const std::uint8_t* pixel, std::int32_t n, std::size_t depth, std::int16_t alphaType,
             std::uint8_t* out);

// One row of the level below from two rows of `columns` x 2 pixels of 3 or
// 4 channels: each value the mean of four, rounded half to even.
void ReduceRows(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t columns,
                std::int32_t channels, std::uint8_t* out);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_ROW_CODEC_H_
