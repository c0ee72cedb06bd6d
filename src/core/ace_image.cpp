/*
 * Replaces an image's whole pixel buffer whenever pixels arrive or an extent is set, so the
 * reported height, width and depth follow from the buffer held.
 */
#include "core/ace_image.h"

namespace dideroz {

PixelArray::PixelArray(std::int32_t rows, std::int32_t columns, std::int32_t channels)
    : rows_(rows),
      columns_(columns),
      channels_(channels),
      bytes_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) *
             static_cast<std::size_t>(channels)) {}

AceImage::AceImage() : pixels_(1, 1, 3) {}

void AceImage::Receive(const PixelArray& arrayin, std::int16_t alphaType) {
  PixelArray copy = arrayin;
  Receive(std::move(copy), alphaType);
}

void AceImage::Receive(PixelArray&& arrayin, std::int16_t alphaType) {
  pixels_ = std::move(arrayin);
  // Three channels leave no room for alpha, so type 8 passed with such an array is stored as 0.
  alphaType_ = pixels_.channels() == 3 ? std::int16_t{0} : alphaType;
}

void AceImage::SetHeight(std::int32_t lngHeightIn) { Resize(lngHeightIn, Width(), Depth()); }

void AceImage::SetWidth(std::int32_t lngWidthIn) { Resize(Height(), lngWidthIn, Depth()); }

// The alpha type stays as it was.
void AceImage::Resize(std::int32_t height, std::int32_t width, std::int32_t depth) {
  pixels_ = PixelArray(height, width, depth);
}

}  // namespace dideroz
