// The writer: the rebuilt chain as a plain file, its header, channel table
// and row offset table written fresh, then every level's rows.
#include "core/ace_file.h"

#include "core/coding.h"
#include "core/file_services.h"
#include "core/row_codec.h"

namespace dideroz {

std::uint64_t AceFile::MipDataSize(std::int32_t n) const {
  return static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(RowBytes(alphaType_, n));
}

std::size_t AceFile::WriteHeader(std::vector<std::uint8_t>& file) const {
  const RasterLayout layout = *LayoutForAlphaType(alphaType_);
  PutTextAt(file, 0, kPlainSignature);
  PutInt32At(file, kOffsetHeaderWord16, 1);
  PutInt32At(file, kOffsetHeaderWord20, 5);
  PutInt32At(file, kOffsetWidth, width_);
  PutInt32At(file, kOffsetHeight, height_);
  PutInt32At(file, kOffsetSurfaceFormat, layout.surfaceFormat);
  PutInt32At(file, kOffsetChannelCount, layout.channelCount);
  PutTextAt(file, kOffsetNameText, kNameText);
  PutTextAt(file, kOffsetCommentText, kCommentText);

  // Bit depth and channel type of red, green, blue, mask and alpha.
  constexpr std::int32_t kChannels[5][2] = {{8, 3}, {8, 4}, {8, 5}, {1, 2}, {8, 6}};
  for (std::int32_t i = 0; i < layout.channelCount; ++i) {
    const std::size_t entry = kOffsetChannelTable + static_cast<std::size_t>(i) * kChannelEntrySize;
    PutInt32At(file, entry, kChannels[i][0]);
    PutInt32At(file, entry + 8, kChannels[i][1]);
  }

  const std::size_t firstRow = PlacesFor(alphaType_, height_).firstRow;
  auto entry = static_cast<std::int64_t>(firstRow) - kRowOffsetBase;
  std::size_t at = layout.rowTableStart;
  for (std::int32_t n = height_; n > 0; n /= 2) {
    const std::int64_t rowLength = RowBytes(alphaType_, n);
    for (std::int32_t y = 0; y < n; ++y, at += 4) {
      PutInt32At(file, at, static_cast<std::int32_t>(entry));
      entry += rowLength;
    }
  }
  return firstRow;
}

std::size_t AceFile::WriteMipData(std::vector<std::uint8_t>& file, const PixelArray& level,
                                  std::size_t offset, FillProgress* progress) const {
  const std::int32_t n = level.rows();
  const auto depth = static_cast<std::size_t>(level.channels());
  const auto rowLength = static_cast<std::size_t>(RowBytes(alphaType_, n));
  std::size_t at = offset;
  for (std::int32_t y = 0; y < n; ++y, at += rowLength) {
    PackRow(level.data() + level.Index(y, 0, 0), n, depth, alphaType_, file.data() + at);
    if (progress != nullptr) progress->Publish(at + rowLength);
  }
  return offset + static_cast<std::size_t>(MipDataSize(n));
}

std::size_t AceFile::PlainFileSize() const { return PlacesFor(alphaType_, height_).size; }

void AceFile::BuildPlainFileInto(std::vector<std::uint8_t>& file, FillProgress* progress) {
  std::size_t offset = WriteHeader(file);
  if (progress != nullptr) progress->Publish(offset);
  // The top level is never changed by the rebuild, so it can be written
  // (and compressed) while the levels below are computed.
  offset = WriteMipData(file, levels_.front().Pixels(), offset, progress);
  RebuildChain();
  for (std::size_t i = 1; i < static_cast<std::size_t>(numMips_); ++i) {
    offset = WriteMipData(file, levels_[i].Pixels(), offset, progress);
  }
}

std::vector<std::uint8_t> AceFile::BuildPlainFile() {
  // One zeroed block: every byte the writer does not set reads as 0.
  std::vector<std::uint8_t> file(PlainFileSize());
  BuildPlainFileInto(file, nullptr);
  return file;
}

void AceFile::WriteFile(const std::string& filename) {
  const std::vector<std::uint8_t> file = BuildPlainFile();
  WriteNewFile(filename, file);
}

}  // namespace dideroz
