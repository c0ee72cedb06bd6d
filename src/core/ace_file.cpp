#include "core/ace_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "core/coding.h"
#include "core/compressor.h"
#include "core/file_services.h"
#include "core/plain_form.h"
#include "core/platform.h"

namespace dideroz {

namespace {

constexpr const char* kMessageError = "error";
constexpr const char* kMessageCannotProcess = "this file cannot be processed.";
constexpr const char* kMessageNoSoup = "No soup for you!";

// Eight flags for the bits of one mask byte, bit 7 first: 255 set, 0 clear.
std::array<std::uint8_t, 8> ExpandMaskByte(std::uint8_t byte) {
  std::array<std::uint8_t, 8> flags{};
  for (int bit = 0; bit < 8; ++bit) {
    flags[static_cast<std::size_t>(bit)] = (byte & (0x80u >> bit)) != 0 ? 255 : 0;
  }
  return flags;
}

// The three colour planes of a file row into pixels of `Depth` channels.
template <std::size_t Depth>
void InterleaveColour(const std::uint8_t* planes, std::size_t n, std::uint8_t* pixels) {
  for (std::size_t x = 0; x < n; ++x) {
    pixels[x * Depth] = planes[x];
    pixels[x * Depth + 1] = planes[n + x];
    pixels[x * Depth + 2] = planes[2 * n + x];
  }
}

// Pixels of `Depth` channels into the three colour planes of a file row.
template <std::size_t Depth>
void PlanarizeColour(const std::uint8_t* pixels, std::size_t n, std::uint8_t* planes) {
  for (std::size_t x = 0; x < n; ++x) {
    planes[x] = pixels[x * Depth];
    planes[n + x] = pixels[x * Depth + 1];
    planes[2 * n + x] = pixels[x * Depth + 2];
  }
}

// One output row of the 2 x 2 box filter: each value the mean of four,
// rounded half to even.
template <std::size_t Channels>
void ReduceRow(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t columns,
               std::uint8_t* out) {
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t left = 2 * c * Channels;
    for (std::size_t k = 0; k < Channels; ++k) {
      const std::uint32_t sum = std::uint32_t{top[left + k]} + top[left + Channels + k] +
                                bottom[left + k] + bottom[left + Channels + k];
      out[c * Channels + k] = static_cast<std::uint8_t>(QuarterRoundHalfEven(sum));
    }
  }
}

// Packs channel 3 of a row into mask bytes: a pixel's bit is set where its
// value is 128 or more, the leftmost pixel in the top bit of the first byte;
// a row shorter than 8 pixels leaves the low bits 0.
void PackMask(const std::uint8_t* coverage, std::size_t depth, std::size_t n, std::uint8_t* mask,
              std::size_t maskBytes) {
  if (n % 8 == 0) {
    for (std::size_t byte = 0; byte < maskBytes; ++byte, coverage += 8 * depth) {
      unsigned bits = 0;
      for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<unsigned>(coverage[i * depth] >> 7) << (7 - i);
      mask[byte] = static_cast<std::uint8_t>(bits);
    }
    return;
  }
  std::memset(mask, 0, maskBytes);
  for (std::size_t x = 0; x < n; ++x) {
    mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | ((coverage[x * depth] >> 7) << (7 - x % 8)));
  }
}

// Unpacks one file row (planes red, green, blue, then mask or mask + alpha)
// into row y of `pixels`.
void UnpackRow(const std::uint8_t* row, std::int32_t n, std::int32_t maskBytes,
               std::int16_t alphaType, PixelArray& pixels, std::int32_t y) {
  std::uint8_t* out = pixels.data() + pixels.Index(y, 0, 0);
  const auto un = static_cast<std::size_t>(n);
  if (pixels.channels() == 3) {
    InterleaveColour<3>(row, un, out);
  } else {
    InterleaveColour<4>(row, un, out);
  }
  if (alphaType == kAlphaMask) {
    for (std::int32_t k = 0; k < maskBytes; ++k) {
      const auto flags = ExpandMaskByte(row[3 * un + static_cast<std::size_t>(k)]);
      // Bits beyond the row's last pixel carry nothing.
      const std::int32_t count = std::min<std::int32_t>(8, n - 8 * k);
      for (std::int32_t i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(8 * k + i) * 4 + 3] = flags[static_cast<std::size_t>(i)];
      }
    }
  } else if (alphaType == kAlpha8Bit) {
    // The mask bytes of an 8-bit alpha row repeat the alpha plane; skip them.
    const std::uint8_t* alpha = row + 3 * un + static_cast<std::size_t>(maskBytes);
    for (std::size_t x = 0; x < un; ++x) out[x * 4 + 3] = alpha[x];
  }
}

// Packs one row of n pixels of `depth` channels into the file row at `out`
// for an alpha type: the colour planes, then the mask and the alpha plane
// where the alpha type has them. Every byte of the row is set.
void PackRow(const std::uint8_t* pixel, std::int32_t n, std::size_t depth, std::int16_t alphaType,
             std::uint8_t* out) {
  const auto un = static_cast<std::size_t>(n);
  if (depth == 3) {
    PlanarizeColour<3>(pixel, un, out);
  } else {
    PlanarizeColour<4>(pixel, un, out);
  }
  // Channel 3 is there only in pixels of four channels.
  if (depth != 4 || alphaType == kAlphaNone) return;
  const auto maskBytes = static_cast<std::size_t>(MaskRowBytes(n));
  std::uint8_t* mask = out + 3 * un;
  const std::uint8_t* coverage = pixel + 3;
  PackMask(coverage, 4, un, mask, maskBytes);
  if (alphaType == kAlpha8Bit) {
    std::uint8_t* alpha = mask + maskBytes;
    for (std::size_t x = 0; x < un; ++x) alpha[x] = coverage[x * 4];
  }
}

// One row of the level below from two rows of `columns` x 2 pixels.
void ReduceRows(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t columns,
                std::int32_t channels, std::uint8_t* out) {
  if (channels == 3) {
    ReduceRow<3>(top, bottom, columns, out);
  } else {
    ReduceRow<4>(top, bottom, columns, out);
  }
}


}  // namespace

AceFile::AceFile(Messenger& messenger) : messenger_(messenger), levels_(1) {}

void AceFile::Refuse(const char* text) { ShowOk(messenger_, text); }

void AceFile::LoadFile(const std::string& filename) {
  numMips_ = 0;
  const PlainForm form = ReadPlainForm(filename, &LoaderKeep);
  if (form.container && form.outcome == Inflation::Failed) {
    Refuse(kMessageError);
    return;
  }
  LoadBytes(form.bytes);
}

void AceFile::LoadBytes(std::span<const std::uint8_t> fileBytes) {
  numMips_ = 0;
  std::vector<std::uint8_t> workingCopy;
  std::span<const std::uint8_t> file = fileBytes;
  // Every file that is not plain is taken for a container here; the probe
  // has told the two apart.
  if (!IsPlainSignature(file)) {
    PlainCopy copy = InflateContainer(file, &LoaderKeep);
    if (copy.outcome == Inflation::Failed) {
      Refuse(kMessageError);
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
  const PlainHead parsed = ParsePlainHead(file);
  if (!parsed.height || *parsed.width != *parsed.height) {
    Refuse(kMessageCannotProcess);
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
    Refuse(kMessageCannotProcess);
    return std::nullopt;
  }
  const std::int16_t alphaType = layout->alphaType;
  alphaType_ = alphaType;
  depth_ = alphaType == kAlphaNone ? 3 : 4;
  return TextureHead{side, alphaType, placement->levels, static_cast<std::size_t>(placement->firstRow)};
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

void AceFile::SetTopLevel(PixelArray pixels, std::int16_t alphaType) {
  width_ = pixels.rows();
  height_ = pixels.rows();
  depth_ = static_cast<std::int16_t>(pixels.channels());
  alphaType_ = pixels.channels() == 3 ? kAlphaNone : alphaType;
  levels_.assign(1, AceImage());
  levels_.front().Receive(std::move(pixels), alphaType_);
  numMips_ = 1;
}

const AceImage& AceFile::MipLevel(std::int16_t MipNum) const {
  if (MipNum >= 0 && MipNum < numMips_) return levels_[static_cast<std::size_t>(MipNum)];
  return levels_.front();
}

std::optional<PixelArray> AceFile::Data(std::int16_t MipNum) {
  if (MipNum >= 0 && MipNum < numMips_) return levels_[static_cast<std::size_t>(MipNum)].Data();
  Refuse(kMessageNoSoup);
  return std::nullopt;
}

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

  std::size_t rows = 0;
  for (std::int32_t n = height_; n > 0; n /= 2) rows += static_cast<std::size_t>(n);
  const std::size_t firstRow = layout.rowTableStart + 4 * rows;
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

namespace {
std::atomic<std::uint64_t> gRebuildsWithoutDeflater{0};
}  // namespace

std::uint64_t RebuildsWithoutDeflaterThread() { return gRebuildsWithoutDeflater.load(); }
CompressFunction AceFile::CompressorFor(const RebuildOptions& options) const {
  return compress_ != nullptr ? compress_ : CompressFunctionFor(options.compressor);
}

template <typename Fill>
std::int32_t AceFile::CompressFile(std::span<const std::uint8_t> plainFile, const Fill& fill,
                                   const ChunkSink& toDestination, CompressFunction compress) {
  // The plain file is built on this thread while another deflates what is
  // ready of it and writes the container to disk, so the rebuild costs
  // little more than the compression itself.
  FillProgress progress;
  std::int32_t status = 0;
  std::exception_ptr failure;
  std::optional<std::thread> deflater;
  try {
    deflater.emplace([&] {
      // Nothing may leave a thread: a failure is handed to the one that
      // waits for it.
      try {
        status = StreamContainer(plainFile, &progress, toDestination, compress);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // The system has no thread to spare (no memory left for its stack, say):
    // the same container, made one step after the other on this thread.
    gRebuildsWithoutDeflater.fetch_add(1);
    fill(nullptr);
    return StreamContainer(plainFile, nullptr, toDestination, compress);
  }
  try {
    fill(&progress);
  } catch (...) {
    progress.Abandon();
    deflater->join();
    throw;
  }
  deflater->join();
  if (failure) std::rethrow_exception(failure);
  return status;
}

bool AceFile::LoadForRebuild(std::vector<std::uint8_t>& fileBytes, const RebuildOptions& options,
                             TextureHead& head) {
  numMips_ = 0;
  // A container's inflated copy takes the place of its bytes.
  if (!IsPlainSignature(fileBytes)) {
    PlainCopy copy = InflateContainer(fileBytes, &LoaderKeep);
    if (copy.outcome == Inflation::Failed) {
      Refuse(kMessageError);
      return false;
    }
    fileBytes = std::move(copy.bytes);
  }
  const std::optional<TextureHead> read = ReadHead(fileBytes);
  if (!read) return false;
  const std::int16_t outputAlpha =
      options.convertAlphaToMask && read->alphaType == kAlpha8Bit ? kAlphaMask : read->alphaType;
  const PlainPlaces output = PlacesFor(outputAlpha, read->side);
  // Output row y runs from firstRow + y x rowLength on both sides. Where the
  // output's first row comes no later and its rows are no longer, output
  // row y ends at or before input row y + 1 starts: writing it destroys
  // nothing that is still to be read. The header and row table end before
  // the first input row, and the lower levels are written once every input
  // row has been read, within the buffer.
  const bool fits = output.firstRow <= read->firstRow &&
                    RowBytes(outputAlpha, read->side) <= RowBytes(read->alphaType, read->side) &&
                    output.size <= fileBytes.size();
  if (!fits) {
    LoadLevels(fileBytes, *read);
    return false;
  }
  head = *read;
  alphaType_ = outputAlpha;
  numMips_ = static_cast<std::int16_t>(LevelCountForSide(read->side));
  return true;
}

void AceFile::RebuildInPlace(std::vector<std::uint8_t>& file, const TextureHead& head,
                             FillProgress* progress, Comparison* compare) {
  const std::int32_t n = head.side;
  const auto depth = static_cast<std::size_t>(depth_);
  const auto rowIn = static_cast<std::size_t>(RowBytes(head.alphaType, n));
  const auto rowOut = static_cast<std::size_t>(RowBytes(alphaType_, n));
  const std::int32_t maskBytesIn = head.alphaType == kAlphaNone ? 0 : MaskRowBytes(n);
  const PlainPlaces places = PlacesFor(alphaType_, n);
  // Everything the top level needs is allocated before the file's first
  // byte changes: two rows of pixels and the level below.
  PixelArray pair(2, n, depth_);
  PixelArray below(n / 2, n / 2, depth_);
  std::vector<AceImage> levels(static_cast<std::size_t>(numMips_));
  // A comparison looks at each byte before it is written over: the row
  // goes through `scratch` until the first difference. Its header is
  // compared with a copy of the input's.
  std::vector<std::uint8_t> scratch;
  std::vector<std::uint8_t> oldHeader;
  if (compare != nullptr) {
    scratch.resize(rowOut);
    oldHeader.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(places.firstRow));
    compare->lowerDiffers = head.alphaType != alphaType_ ||
                            ParsePlainHead(file).surfaceFormat !=
                                LayoutForAlphaType(alphaType_)->surfaceFormat;
    // Rows at other places, or bytes beyond the output's end, make
    // another file whatever the rows hold.
    compare->differs = compare->lowerDiffers || head.firstRow != places.firstRow ||
                       file.size() != places.size;
  }
  const auto publish = [&](std::size_t filled) {
    if (progress != nullptr) progress->Publish(filled);
  };
  const auto differ = [&] { compare->differs = true; };

  // The input's header and row table have been read; the output's are
  // written over them, every byte the writer does not set 0.
  std::memset(file.data(), 0, places.firstRow);
  WriteHeader(file);
  if (compare != nullptr && !std::equal(oldHeader.begin(), oldHeader.end(), file.begin())) differ();
  publish(places.firstRow);

  // Packs a row at `out`: through the scratch row while the output is the
  // same as the input so far, directly after that.
  const auto packRow = [&](const std::uint8_t* pixels, std::int32_t width, std::size_t length,
                           std::size_t out) {
    if (compare == nullptr || compare->differs) {
      PackRow(pixels, width, depth, alphaType_, file.data() + out);
      return;
    }
    PackRow(pixels, width, depth, alphaType_, scratch.data());
    if (!std::equal(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(length),
                    file.begin() + static_cast<std::ptrdiff_t>(out))) {
      differ();
    }
    std::memcpy(file.data() + out, scratch.data(), length);
  };

  const auto pairStride = static_cast<std::size_t>(n) * depth;
  std::size_t in = head.firstRow;
  std::size_t out = places.firstRow;
  for (std::int32_t y = 0; y < n; ++y, in += rowIn, out += rowOut) {
    UnpackRow(file.data() + in, n, maskBytesIn, head.alphaType, pair, y % 2);
    packRow(pair.data() + static_cast<std::size_t>(y % 2) * pairStride, n, rowOut, out);
    publish(out + rowOut);
    if (y % 2 == 1) {
      ReduceRows(pair.data(), pair.data() + pairStride, static_cast<std::size_t>(n / 2), depth_,
                 below.data() + below.Index(y / 2, 0, 0));
    }
  }

  // The old lower levels are never read but to be compared: the new ones
  // come from the top level's reduction, as the chain rebuild computes them.
  levels_ = std::move(levels);
  if (numMips_ > 1) levels_[1].Receive(std::move(below), head.alphaType);
  for (std::size_t i = 1; i + 1 < static_cast<std::size_t>(numMips_); ++i) {
    DownsampleMip(levels_[i], levels_[i + 1]);
  }
  if (compare == nullptr) {
    for (std::size_t i = 1; i < static_cast<std::size_t>(numMips_); ++i) {
      out = WriteMipData(file, levels_[i].Pixels(), out, progress);
    }
  } else {
    // The input's lower levels start `in - out` bytes behind the output's
    // (the output's rows are no longer): none is written over before it
    // is compared.
    const std::size_t lag = in - out;
    for (std::size_t i = 1; i < static_cast<std::size_t>(numMips_); ++i) {
      const PixelArray& level = levels_[i].Pixels();
      const std::int32_t side = level.rows();
      const auto length = static_cast<std::size_t>(RowBytes(alphaType_, side));
      const auto levelDepth = static_cast<std::size_t>(level.channels());
      for (std::int32_t y = 0; y < side; ++y, out += length) {
        const std::uint8_t* pixels = level.data() + level.Index(y, 0, 0);
        std::uint8_t* target = compare->lowerDiffers ? file.data() + out : scratch.data();
        PackRow(pixels, side, levelDepth, alphaType_, target);
        if (!compare->lowerDiffers) {
          if (!std::equal(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(length),
                          file.begin() + static_cast<std::ptrdiff_t>(out + lag))) {
            compare->lowerDiffers = true;
            differ();
          }
          std::memcpy(file.data() + out, scratch.data(), length);
        }
        publish(out + length);
      }
    }
  }
  // Shrinking never moves the bytes, which a deflater may still be reading.
  file.resize(places.size);
}

std::int16_t AceFile::RebuildComparing(std::vector<std::uint8_t>& plain,
                                       const RebuildOptions& options, PlainComparison& found) {
  found = PlainComparison{};
  TextureHead head;
  if (!LoadForRebuild(plain, options, head)) {
    // No room in the input's buffer (a texture without mips, say): the
    // levels hold the texture, and a fresh buffer is compared whole.
    if (numMips_ == 0) return kZelopLoadFailed;
    std::vector<std::uint8_t> input = std::move(plain);
    if (options.convertAlphaToMask && alphaType_ == kAlpha8Bit) alphaType_ = kAlphaMask;
    plain.assign(PlainFileSize(), 0);
    BuildPlainFileInto(plain, nullptr);
    found.sameFile = plain == input;
    found.sameLowerLevels = SameLowerLevels(input, plain);
    return 0;
  }
  Comparison compare;
  RebuildInPlace(plain, head, nullptr, &compare);
  found.sameFile = !compare.differs;
  found.sameLowerLevels = !compare.lowerDiffers;
  return 0;
}

std::int16_t AceFile::ZelopFile(const std::string& filename, const RebuildOptions& options) {
  numMips_ = 0;
  // Read and replaced through one open of the file, which a rebuild locks.
  TextureHandle opened;
  TextureHandle* const given = texture_;
  if (texture_ == nullptr) {
    OpenTexture(filename, TextureUse::Rebuild, opened);
    texture_ = &opened;
  }
  struct Restore {
    TextureHandle*& texture;
    TextureHandle* given;
    ~Restore() { texture = given; }
  } restore{texture_, given};
  InputFile input(*texture_, filename);
  PlainForm form = ReadPlainForm(input, &LoaderKeep);
  if (form.container && form.outcome == Inflation::Failed) {
    Refuse(kMessageError);
    return kZelopLoadFailed;
  }
  return ZelopFile(filename, std::move(form.bytes), options);
}

std::int16_t AceFile::ZelopFile(const std::string& filename, std::vector<std::uint8_t> fileBytes,
                                const RebuildOptions& options) {
  TextureHead head;
  if (!LoadForRebuild(fileBytes, options, head)) {
    // The levels hold everything from here on; the file's bytes need not
    // share the memory with the output.
    std::vector<std::uint8_t>().swap(fileBytes);
    return ZelopLoaded(filename, options);
  }
  // The replacement checks that the texture may be written before the work
  // starts, and drops its fresh file on every early return.
  AtomicReplacement replacement(filename, texture_);
  const std::span<const std::uint8_t> plain(fileBytes.data(), PlainFileSize());
  const auto fill = [&](FillProgress* progress) { RebuildInPlace(fileBytes, head, progress); };
  if (compressed_) {
    const std::int32_t status = CompressFile(
        plain, fill, [&replacement](std::span<const std::uint8_t> piece) { replacement.Write(piece); },
        CompressorFor(options));
    if (status != 0) return static_cast<std::int16_t>(status);
  } else {
    fill(nullptr);
    replacement.Write(plain);
  }
  replacement.Commit();
  return 0;
}

std::int16_t AceFile::ZelopLoaded(const std::string& filename, const RebuildOptions& options) {
  // A texture without levels must never be written over the user's file.
  if (numMips_ == 0) return kZelopLoadFailed;
  if (options.convertAlphaToMask && alphaType_ == kAlpha8Bit) alphaType_ = kAlphaMask;

  // The replacement checks that the texture may be written before the work
  // starts, and drops its fresh file on every early return.
  AtomicReplacement replacement(filename, texture_);
  std::vector<std::uint8_t> output(PlainFileSize());
  if (compressed_) {
    const std::int32_t status = CompressFile(
        output, [&](FillProgress* progress) { BuildPlainFileInto(output, progress); },
        [&replacement](std::span<const std::uint8_t> piece) { replacement.Write(piece); },
        CompressorFor(options));
    if (status != 0) return static_cast<std::int16_t>(status);
  } else {
    BuildPlainFileInto(output, nullptr);
    replacement.Write(output);
  }
  replacement.Commit();
  return 0;
}

std::int16_t AceFile::RebuildPlainInMemory(std::span<const std::uint8_t> fileBytes,
                                           const RebuildOptions& options,
                                           std::vector<std::uint8_t>& plain) {
  plain.clear();
  LoadBytes(fileBytes);
  if (numMips_ == 0) return kZelopLoadFailed;
  if (options.convertAlphaToMask && alphaType_ == kAlpha8Bit) alphaType_ = kAlphaMask;
  plain.assign(PlainFileSize(), 0);
  BuildPlainFileInto(plain, nullptr);
  return 0;
}

std::int16_t AceFile::RebuildCompressed(std::vector<std::uint8_t> fileBytes,
                                        const RebuildOptions& options, const ChunkSink& sink) {
  TextureHead head;
  if (LoadForRebuild(fileBytes, options, head)) {
    return static_cast<std::int16_t>(CompressFile(
        std::span<const std::uint8_t>(fileBytes.data(), PlainFileSize()),
        [&](FillProgress* progress) { RebuildInPlace(fileBytes, head, progress); }, sink,
        CompressorFor(options)));
  }
  std::vector<std::uint8_t>().swap(fileBytes);
  if (numMips_ == 0) return kZelopLoadFailed;
  if (options.convertAlphaToMask && alphaType_ == kAlpha8Bit) alphaType_ = kAlphaMask;
  std::vector<std::uint8_t> output(PlainFileSize());
  return static_cast<std::int16_t>(CompressFile(
      output, [&](FillProgress* progress) { BuildPlainFileInto(output, progress); }, sink,
      CompressorFor(options)));
}

}  // namespace dideroz
