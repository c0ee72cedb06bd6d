// The rebuild roads of a texture: in place over the input's own buffer
// where the output fits there, into a fresh buffer otherwise, plain or
// compressed while it is built, into the texture file or handed out, and
// the comparing rebuild that tells a current texture from a stale one.
#include "core/ace_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "core/compressor.h"
#include "core/plain_form.h"
#include "core/plain_head.h"
#include "core/platform.h"
#include "core/row_codec.h"

namespace dideroz {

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
  refusal_.reset();
  // A container's inflated copy takes the place of its bytes.
  if (!IsPlainSignature(fileBytes)) {
    PlainCopy copy = InflateContainer(fileBytes, &LoaderKeep);
    if (copy.outcome == Inflation::Failed) {
      Refuse(kStreamRefused);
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
                            head.surfaceFormat != LayoutForAlphaType(alphaType_)->surfaceFormat;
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
  refusal_.reset();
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
    Refuse(kStreamRefused);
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
