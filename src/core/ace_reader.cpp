// The reader: a plain form's head checked as the loader checks it, and its
// levels unpacked row by row.
#include "core/ace_file.h"

#include "core/ace_container.h"
#include "core/plain_form.h"
#include "core/plain_head.h"
#include "core/row_codec.h"

namespace dideroz {

void AceFile::LoadFile(const std::string& filename) {
  numMips_ = 0;
  refusal_.reset();
  const PlainForm form = ReadPlainForm(filename, &LoaderKeep);
  if (form.container && form.outcome == Inflation::Failed) {
    Refuse(kStreamRefused);
    return;
  }
  LoadBytes(form.bytes);
}

void AceFile::LoadBytes(std::span<const std::uint8_t> fileBytes) {
  numMips_ = 0;
  refusal_.reset();
  std::vector<std::uint8_t> workingCopy;
  std::span<const std::uint8_t> file = fileBytes;
  // Every file that is not plain is taken for a container here; the probe
  // has told the two apart.
  if (!IsPlainSignature(file)) {
    PlainCopy copy = InflateContainer(file, &LoaderKeep);
    if (copy.outcome == Inflation::Failed) {
      Refuse(kStreamRefused);
      return;
    }
    workingCopy = std::move(copy.bytes);
    file = workingCopy;
  }
  const std::optional<TextureHead> head = ReadHead(file);
  if (head) LoadLevels(file, *head);
}

std::optional<AceFile::TextureHead> AceFile::ReadHead(std::span<const std::uint8_t> file) {
  numMips_ = 0;
  refusal_.reset();
  const PlainHead parsed = ParsePlainHead(file);
  if (!parsed.height || *parsed.width != *parsed.height) {
    Refuse(kHeadRefused);
    return std::nullopt;
  }
  const std::int32_t side = *parsed.width;
  width_ = side;
  height_ = side;

  // The loader takes the layout from the low byte of surfaceFormat alone.
  const std::optional<RasterLayout> layout =
      parsed.surfaceFormatLowByte ? LayoutForFormat(*parsed.surfaceFormatLowByte) : std::nullopt;
  // Only power-of-two sides have one consistent layout for the reader's and
  // the writer's level arithmetic, and only those up to kMaxSide can be
  // written and read back; anything else would be rebuilt corrupt.
  const std::optional<LevelPlacement> placement =
      layout && IsSupportedSide(side) ? PlaceLevels(parsed, *layout, side) : std::nullopt;
  // Every byte that the levels need must be in the file before anything is
  // allocated for them, and no more than the largest texture needs.
  if (!placement || placement->firstRow < 0 || placement->bytesNeeded > file.size() ||
      placement->bytesNeeded > LargestPlainFileBytes()) {
    Refuse(kHeadRefused);
    return std::nullopt;
  }
  const std::int16_t alphaType = layout->alphaType;
  alphaType_ = alphaType;
  depth_ = alphaType == kAlphaNone ? 3 : 4;
  // The row table lies beyond the surface format: the head holds the word.
  return TextureHead{side, alphaType, placement->levels, static_cast<std::size_t>(placement->firstRow),
                     *parsed.surfaceFormat};
}

void AceFile::LoadLevels(std::span<const std::uint8_t> file, const TextureHead& head) {
  std::vector<AceImage> levels(static_cast<std::size_t>(head.count));
  std::size_t position = head.firstRow;
  std::int32_t n = head.side;
  for (auto& level : levels) {
    const std::int32_t maskBytes = head.alphaType == kAlphaNone ? 0 : MaskRowBytes(n);
    const auto rowLength = static_cast<std::size_t>(RowBytes(head.alphaType, n));
    PixelArray pixels(n, n, depth_);
    for (std::int32_t y = 0; y < n; ++y) {
      UnpackRow(file.data() + position, n, maskBytes, head.alphaType, pixels, y);
      position += rowLength;
    }
    level.Receive(std::move(pixels), alphaType_);
    n = static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(n) / 2.0));
  }
  levels_ = std::move(levels);
  numMips_ = static_cast<std::int16_t>(head.count);
}

}  // namespace dideroz
