// The in-memory texture: one AceImage per mip level. Its members are
// defined by concern: the texture itself in ace_file.cpp, the reader in
// ace_reader.cpp, the mip chain rebuild in mip_chain.cpp, the plain writer
// in ace_writer.cpp and the rebuild roads of a texture file in
// rebuild_roads.cpp, all over the row codecs of row_codec.h.
#ifndef DIDEROZ_CORE_ACE_FILE_H_
#define DIDEROZ_CORE_ACE_FILE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ace_container.h"
#include "core/ace_image.h"
#include "core/ace_layout.h"
#include "core/load_refusal.h"
#include "core/messages.h"
#include "core/plain_head.h"
#include "core/replacement.h"
#include "core/settings.h"

namespace dideroz {

// ZelopFile's result when the texture could not be loaded (Refusal() says
// why): the file is left untouched. Every other nonzero result is a zlib
// status.
inline constexpr std::int16_t kZelopLoadFailed = 1;

// The level below `above` by the rebuild's 2 x 2 box filter (every
// channel alike, each value the mean of four rounded half to even), for a
// level of an even side and 3 or 4 channels.
PixelArray HalveLevel(const PixelArray& above);
// How many compressed rebuilds found no thread to deflate beside the
// rebuild (the system gave none) and made their container one step after
// the other instead; for a front end to tell the user once.
std::uint64_t RebuildsWithoutDeflaterThread();

// The name follows the file format's: an .ace texture file in memory.
class AceFile {
 public:
  // A texture whose loader refusals are kept as values (Refusal()) and
  // shown to nobody: for a batch run, which writes them in its lines.
  AceFile();
  // A texture whose loader refusals, and the "No soup for you!" of Data(),
  // are also shown on `messenger`, which must outlive the texture: for a
  // front end that shows them in a box as they happen (the viewer).
  explicit AceFile(Messenger& messenger);

  // Reads a plain file or a container, only as far as its texture goes (a
  // container's stream is inflated from the file in pieces). A load that
  // fails leaves NumMips 0 and Refusal() saying why ("error" or "this file
  // cannot be processed."). A file that cannot be read at all throws
  // FileError.
  void LoadFile(const std::string& filename);
  // The same on a file's bytes already in memory.
  void LoadBytes(std::span<const std::uint8_t> fileBytes);

  // Makes the texture one level of the given pixels (square, power-of-two
  // side, 3 channels or 4 with alpha type 1 or 8): what a generator or a
  // test starts from before writing.
  void SetTopLevel(PixelArray pixels, std::int16_t alphaType);

  // Why the last load, or the load of the last rebuild, refused the
  // texture; nothing after one that succeeded.
  const std::optional<LoadRefusal>& Refusal() const { return refusal_; }

  std::int16_t NumMips() const { return numMips_; }
  // Mip level `MipNum`, or level 0's entry for a number outside the loaded levels.
  const AceImage& MipLevel(std::int16_t MipNum) const;
  // A copy of level `MipNum`'s pixels; for a number outside the loaded levels
  // it shows "No soup for you!" (where there is a messenger) and returns
  // nothing (the -1 of old).
  std::optional<PixelArray> Data(std::int16_t MipNum);
  std::int16_t AlphaType() const { return alphaType_; }
  std::int32_t Side() const { return width_; }

  bool Compressed() const { return compressed_; }
  // The parameters keep the design's names, its prefix telling the type (bln
  // a boolean, lng a 32-bit integer, str a text, BMP bitmaps), as the
  // design's other parameters do.
  void SetCompressed(bool blnCompress) { compressed_ = blnCompress; }
  // The texture ZelopFile reads and replaces, opened (and locked) by the
  // caller; without one ZelopFile opens the file itself.
  void SetTexture(TextureHandle* texture) { texture_ = texture; }

  // Rebuilds the chain and writes the plain file at `filename`, which must
  // not exist: it is created exclusively. Throws FileError.
  void WriteFile(const std::string& filename);
  // Rebuilds the chain and returns the plain file's bytes.
  std::vector<std::uint8_t> BuildPlainFile();

  // "Zelop" is the program's own word for rebuilding a texture's mip chain
  // (zelop: rebuild the mip chain); the name is kept as the program has
  // always called it.
  //
  // Rebuilds the texture file in place: 0 when it was replaced; otherwise
  // kZelopLoadFailed or the zlib status of a failed compression, and the file
  // is unchanged. File service failures throw FileError, file unchanged.
  //
  // Where the rebuilt file fits into the plain form's own buffer (the input
  // has mips, its first row lies at or behind the writer's, its rows are no
  // shorter: every accepted texture with mips, with or without the mask
  // conversion), it is written there, over the input, row by row as the top
  // level is read; the top level is never unpacked as a whole and the old
  // lower levels are not read at all. After such a rebuild the texture
  // holds NumMips levels of which only the rebuilt lower ones (1 and on)
  // are kept: MipLevel(0) is the one-pixel placeholder. Any other texture
  // is loaded whole and written into a fresh buffer; it then holds every
  // level, as after LoadFile and WriteFile. The file's bytes are the same on
  // both roads.
  std::int16_t ZelopFile(const std::string& filename, const RebuildOptions& options);
  // The same from the file's bytes already read (plain or container, as
  // the probe read them), so the file is not read again. The rebuilt file
  // takes their place where it fits, as above; otherwise they are dropped
  // once loaded.
  std::int16_t ZelopFile(const std::string& filename, std::vector<std::uint8_t> fileBytes,
                         const RebuildOptions& options);

  // The plain file that ZelopFile writes (or compresses), built in memory
  // from a file's bytes with `options`: 0 when built; kZelopLoadFailed when
  // the bytes do not load, and `plain` is empty. No file is touched. For
  // tests and benchmarks, which compare the roads with it.
  std::int16_t RebuildPlainInMemory(std::span<const std::uint8_t> fileBytes,
                                    const RebuildOptions& options, std::vector<std::uint8_t>& plain);

  // The container that ZelopFile writes, built from a file's bytes with
  // `options` and handed to `sink` piece by piece while the plain file is
  // being built, usually on another thread. 0 when done;
  // kZelopLoadFailed or zlib's status otherwise. No file is touched. The
  // plain file is built in the bytes' own buffer where it fits, leaving the
  // texture as ZelopFile does; otherwise the bytes are dropped once loaded.
  std::int16_t RebuildCompressed(std::vector<std::uint8_t> fileBytes, const RebuildOptions& options,
                                 const ChunkSink& sink);

  // What a comparing rebuild found, each byte compared with the one it
  // replaced as the rows were produced.
  struct PlainComparison {
    bool sameFile = false;         // the rebuilt plain file is the input, byte for byte
    bool sameLowerLevels = false;  // as SameLowerLevels(input, output)
  };
  // Rebuilds the plain form `plain` (a plain texture or a container's
  // plain copy, as the probe keeps it) into its own buffer where it fits,
  // comparing as the rows are produced; `plain` then holds the rebuilt
  // plain file. 0 when done; kZelopLoadFailed (`plain` left undefined)
  // when the texture does not load.
  std::int16_t RebuildComparing(std::vector<std::uint8_t>& plain, const RebuildOptions& options,
                                PlainComparison& found);

  // Replaces the compression step that the options choose; tests use it
  // to force a failure.
  void SetCompressor(CompressFunction compress) { compress_ = compress; }

 private:
  // What the reader takes from a plain form's header: the side, the alpha
  // type of its format, the number of levels it holds (1 without mips) and
  // where its first row starts; the rows follow back to back.
  struct TextureHead {
    std::int32_t side = 0;
    std::int16_t alphaType = 0;
    std::int32_t count = 0;
    std::size_t firstRow = 0;
    std::int32_t surfaceFormat = 0;  // the whole word, as the file holds it
  };

  // Keeps the refusal, and shows its text where there is a messenger.
  void Refuse(const LoadRefusal& refusal);
  // Checks a plain form's header as the loader does, with its refusals:
  // sets side, alpha type and depth, and leaves NumMips 0.
  std::optional<TextureHead> ReadHead(std::span<const std::uint8_t> file);
  // Unpacks every level that `head` describes.
  void LoadLevels(std::span<const std::uint8_t> file, const TextureHead& head);
  // Takes a file's bytes (a container's are replaced by its plain copy) for
  // a rebuild with `options`: true when the rebuilt file fits in their
  // buffer over them, with `head` describing the input and the texture set
  // to the output's alpha type and level count; false with the texture
  // loaded whole, or refused (NumMips 0).
  bool LoadForRebuild(std::vector<std::uint8_t>& fileBytes, const RebuildOptions& options,
                      TextureHead& head);
  // Writes the rebuilt plain file over the input in `file`, as
  // BuildPlainFileInto writes it into a fresh buffer, and shrinks `file`
  // to it. Needs what LoadForRebuild checked.
  // With `compare`, each byte is compared with the input's before it is
  // written over.
  struct Comparison {
    bool differs = false;       // some output byte, or the length, differs
    bool lowerDiffers = false;  // the format or a lower level differs
  };
  void RebuildInPlace(std::vector<std::uint8_t>& file, const TextureHead& head,
                      FillProgress* progress, Comparison* compare = nullptr);
  // ZelopFile once the texture is loaded (or has failed to load).
  std::int16_t ZelopLoaded(const std::string& filename, const RebuildOptions& options);
  void DownsampleMip(const AceImage& source, AceImage& destination);
  void CreateMips();
  void RebuildChain();
  std::size_t WriteHeader(std::vector<std::uint8_t>& file) const;
  // Writes one level's rows at `offset`, declaring each row final in
  // `progress` when there is one; returns the offset behind them.
  std::size_t WriteMipData(std::vector<std::uint8_t>& file, const PixelArray& level,
                           std::size_t offset, FillProgress* progress = nullptr) const;
  std::size_t PlainFileSize() const;
  // Rebuilds the chain and writes the plain file into `file`, sized by
  // PlainFileSize and zeroed.
  void BuildPlainFileInto(std::vector<std::uint8_t>& file, FillProgress* progress);
  std::uint64_t MipDataSize(std::int32_t n) const;
  // Builds the plain file into `plainFile` with `fill` (called with the
  // progress to publish, or nullptr) and hands its container to
  // `destination` piece by piece, on another thread where the system has
  // one to spare; zlib's status.
  template <typename Fill>
  std::int32_t CompressFile(std::span<const std::uint8_t> plainFile, const Fill& fill,
                            const ChunkSink& destination, CompressFunction compress);
  // The compression step: the one a test set, or the options' compressor.
  CompressFunction CompressorFor(const RebuildOptions& options) const;

  Messenger* messenger_ = nullptr;
  std::optional<LoadRefusal> refusal_;
  std::vector<AceImage> levels_;
  std::int16_t numMips_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int16_t depth_ = 0;
  std::int16_t alphaType_ = 0;
  bool compressed_ = false;
  TextureHandle* texture_ = nullptr;
  CompressFunction compress_ = nullptr;
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_ACE_FILE_H_
