// The mip chain rebuild: every level below the top one computed anew from
// the level above by the 2 x 2 box filter, down to 1 x 1.
#include "core/ace_file.h"

#include "core/ace_layout.h"
#include "core/row_codec.h"

namespace dideroz {

void AceFile::DownsampleMip(const AceImage& source, AceImage& destination) {
  if (source.Height() < 2) return;
  const PixelArray& above = source.Pixels();
  const std::int32_t rows = above.rows() / 2;
  const std::int32_t columns = above.columns() / 2;
  const std::int32_t channels = above.channels();
  PixelArray below(rows, columns, channels);
  const auto stride = static_cast<std::size_t>(above.columns() * channels);
  const auto columnsOut = static_cast<std::size_t>(columns);
  for (std::int32_t r = 0; r < rows; ++r) {
    const std::uint8_t* top = above.data() + above.Index(2 * r, 0, 0);
    ReduceRows(top, top + stride, columnsOut, channels, below.data() + below.Index(r, 0, 0));
  }
  destination.Receive(std::move(below), source.AlphaType());
}

PixelArray HalveLevel(const PixelArray& above) {
  PixelArray below(above.rows() / 2, above.columns() / 2, above.channels());
  const auto stride = static_cast<std::size_t>(above.columns() * above.channels());
  for (std::int32_t r = 0; r < below.rows(); ++r) {
    const std::uint8_t* top = above.data() + above.Index(2 * r, 0, 0);
    ReduceRows(top, top + stride, static_cast<std::size_t>(below.columns()), above.channels(),
               below.data() + below.Index(r, 0, 0));
  }
  return below;
}

void AceFile::CreateMips() {
  // The full chain down to 1 x 1; the count follows the side so that a
  // texture of any power-of-two side gets a consistent file.
  const std::int32_t count = LevelCountForSide(levels_.front().Height());
  numMips_ = static_cast<std::int16_t>(count);
  levels_.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i + 1 < levels_.size(); ++i) DownsampleMip(levels_[i], levels_[i + 1]);
}

void AceFile::RebuildChain() {
  if (numMips_ == 1) {
    CreateMips();
    return;
  }
  // Every level below the top is computed anew: the old ones go first, so
  // that the two sets are never held at once.
  for (std::size_t i = 1; i < levels_.size(); ++i) levels_[i] = AceImage();
  for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(numMips_); ++i) {
    DownsampleMip(levels_[i], levels_[i + 1]);
  }
}

}  // namespace dideroz
