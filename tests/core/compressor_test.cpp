#include "core/compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ace_file.h"
#include "core/coding.h"
#include "core/probe.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload of a container as the reader has always taken it: zlib's
// one-shot uncompress into payloadSize x 1.01 + 12 bytes.
Bytes OneShotPayload(const Bytes& container) {
  const std::int32_t claim = DecodeInt32(container.data() + kOffsetPayloadSize);
  uLongf length = static_cast<uLongf>(claim * 1.01 + 12);
  Bytes out(length);
  EXPECT_EQ(uncompress(out.data(), &length, container.data() + 16, static_cast<uLong>(container.size() - 16)),
            Z_OK);
  out.resize(length);
  return out;
}

// The same with zlib's streaming inflater, fed 100 bytes and emptied 333 at
// a time.
Bytes StreamedPayload(const Bytes& container) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out;
  std::size_t at = 16;
  int status = Z_OK;
  std::uint8_t piece[333];
  while (status == Z_OK) {
    const std::size_t take = std::min<std::size_t>(100, container.size() - at);
    z.next_in = const_cast<Bytef*>(container.data() + at);
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = piece;
      z.avail_out = sizeof piece;
      status = inflate(&z, Z_NO_FLUSH);
      out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
    } while (status == Z_OK && z.avail_out == 0);
    at += take - z.avail_in;
    if (take == 0) break;
  }
  inflateEnd(&z);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

Bytes Payload(const Bytes& plain) { return Bytes(plain.begin() + 16, plain.end()); }

// Every compressor's container, rebuilt from a plain and a compressed
// texture with stale levels, holds exactly the zlib road's plain form, for
// the one-shot reader and a streaming one alike, and the probe accepts it.
TEST(CompressorTest, EveryContainerInflatesToTheZlibRoadsPlainForm) {
  testing::ScratchFolder folder;
  for (const std::int16_t alphaType : {kAlphaNone, kAlphaMask, kAlpha8Bit}) {
    const PixelArray top = testing::PictureLike(128, alphaType, 7);
    std::vector<PixelArray> stale = testing::IndependentChain(testing::PictureLike(128, alphaType, 8));
    stale.front() = top;
    const Bytes input = testing::BuildPlainAce(stale, alphaType);
    for (const bool compressedInput : {false, true}) {
      const Bytes inputFile = compressedInput ? testing::Containerize(input) : input;
      testing::ScriptedMessenger messenger;
      const auto rebuild = [&](bool compress, Compressor compressor) {
        const std::string path = folder.File("t.ace");
        testing::WriteBytes(path, inputFile);
        AceFile texture(messenger);
        texture.SetCompressed(compress);
        EXPECT_EQ(texture.ZelopFile(path, RebuildOptions{compress, false, compressor}), 0);
        return testing::ReadBytes(path);
      };
      const Bytes plain = rebuild(false, Compressor::Zlib);
      Bytes zlibContainer;
      std::size_t fastSize = 0;
      for (const Compressor compressor : {Compressor::Zlib, Compressor::Fast, Compressor::Small}) {
        SCOPED_TRACE(std::string(CompressorName(compressor)) + " alpha " + std::to_string(alphaType) +
                     (compressedInput ? " from a container" : " from a plain file"));
        const Bytes container = rebuild(true, compressor);
        ASSERT_TRUE(IsContainerSignature(container));
        EXPECT_EQ(DecodeInt32(container.data() + kOffsetPayloadSize), static_cast<std::int32_t>(plain.size() - 16));
        EXPECT_TRUE(OneShotPayload(container) == Payload(plain));
        EXPECT_TRUE(StreamedPayload(container) == Payload(plain));
        const std::string path = folder.File("t.ace");
        std::int16_t code = 0;
        EXPECT_TRUE(ProbeAceFile(path, code, true));
        EXPECT_NE(code & kFlagCompressed, 0);
        const ProbedTexture probed = ProbeForRebuild(path, true);
        EXPECT_TRUE(probed.accepted);
        EXPECT_TRUE(probed.plain == plain);
        if (compressor == Compressor::Zlib) {
          zlibContainer = container;
          EXPECT_TRUE(container == testing::Containerize(plain)) << "zlib's own bytes";
        } else {
          EXPECT_FALSE(container == zlibContainer) << "libdeflate's own stream";
        }
        if (compressor == Compressor::Fast) fastSize = container.size();
        if (compressor == Compressor::Small) {
          EXPECT_LE(container.size(), fastSize);
        }
      }
    }
  }
}

TEST(CompressorTest, NamesAreTheOptionsWords) {
  for (const Compressor compressor : {Compressor::Zlib, Compressor::Fast, Compressor::Small}) {
    EXPECT_EQ(CompressorNamed(CompressorName(compressor)), compressor);
  }
  EXPECT_FALSE(CompressorNamed("Fast"));
  EXPECT_FALSE(CompressorNamed(""));
  EXPECT_EQ(CompressFunctionFor(Compressor::Zlib), &DeflateInPieces);
}

// A container stream with a zlib header for `windowBits` and the raw
// deflate of `payload` behind it, with its Adler-32.
Bytes ZlibStream(const Bytes& payload, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(payload.size())));
  z.next_in = const_cast<Bytef*>(payload.data());
  z.avail_in = static_cast<uInt>(payload.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes ContainerOf(const Bytes& stream, std::int32_t claim) {
  Bytes container(16);
  PutTextAt(container, 0, kContainerSignature);
  PutInt32At(container, kOffsetPayloadSize, claim);
  PutTextAt(container, 12, kContainerFiller);
  container.insert(container.end(), stream.begin(), stream.end());
  return container;
}

// The whole-buffer inflater gives zlib's outcome and bytes on every
// stream, sound or not: the in-memory road (which may use it) against
// zlib's streaming road (which the source alone forces).
TEST(CompressorTest, TheFastInflaterAgreesWithZlibOnEveryStream) {
  const Bytes plain = testing::BuildPlainAce(testing::IndependentChain(testing::PictureLike(64, kAlpha8Bit, 3)),
                                             kAlpha8Bit);
  const Bytes payload = Payload(plain);
  const auto claim = static_cast<std::int32_t>(payload.size());
  const Bytes sound = ZlibStream(payload, 15);
  Bytes badAdler = sound;
  badAdler[badAdler.size() - 1] ^= 1;
  Bytes badData = sound;
  badData[sound.size() / 2] ^= 0x55;
  Bytes withDictionaryFlag = sound;
  withDictionaryFlag[1] = 0xBB;  // 0x78BB: FDICT set, header check sound
  // A small declared window that the data's distances exceed, which zlib
  // takes (it checks distances against its own 32 KiB window).
  Bytes noise(4000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  Bytes repeated = payload;
  for (int k = 0; k < 8; ++k) repeated.insert(repeated.begin() + 300, noise.begin(), noise.end());
  // zlib's stream of it under a header that declares a 256-byte window.
  Bytes smallWindow = ZlibStream(repeated, 15);
  smallWindow[0] = 0x08;
  smallWindow[1] = 29;  // (0x08 x 256 + 29) is a multiple of 31
  Bytes trailing = sound;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  Bytes fast;
  ASSERT_EQ(DeflateFast(payload, [&](std::size_t) { return std::optional<std::size_t>(payload.size()); },
                        [&](std::span<const std::uint8_t> piece) { fast.insert(fast.end(), piece.begin(), piece.end()); }),
            0);

  struct Row {
    const char* name;
    Bytes stream;
    std::int32_t claim;
    Inflation outcome;
  };
  const Row rows[] = {
      {"zlib's stream", sound, claim, Inflation::Complete},
      {"libdeflate's stream", fast, claim, Inflation::Complete},
      {"bytes after the stream", trailing, claim, Inflation::Complete},
      {"claim just too small", sound, static_cast<std::int32_t>((claim - 12) / 1.01) - 2, Inflation::Failed},
      {"cut in the middle", Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() / 2)),
       claim, Inflation::Failed},
      {"cut before the checksum", Bytes(sound.begin(), sound.end() - 2), claim, Inflation::Failed},
      {"wrong checksum", badAdler, claim, Inflation::Failed},
      {"corrupt data", badData, claim, Inflation::Failed},
      {"dictionary flag", withDictionaryFlag, claim, Inflation::Failed},
      {"256-byte window, longer distances", smallWindow,
       static_cast<std::int32_t>(repeated.size()), Inflation::Complete},
      {"1 KiB window, its own distances", ZlibStream(repeated, 10),
       static_cast<std::int32_t>(repeated.size()), Inflation::Complete},
  };
  const KeepDecision everything = [](std::span<const std::uint8_t>) {
    return std::optional<std::uint64_t>(kKeepEverything);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes container = ContainerOf(row.stream, row.claim);
    const PlainCopy inMemory = InflateContainer(container, everything);
    std::span<const std::uint8_t> rest(row.stream);
    const PlainCopy streamed = InflateContainer(
        row.claim, row.stream.size(),
        [&rest] {
          const std::span<const std::uint8_t> piece = rest.first(std::min<std::size_t>(rest.size(), 1000));
          rest = rest.subspan(piece.size());
          return piece;
        },
        everything);
    // The window test's payload is not a texture; only its outcome counts.
    EXPECT_EQ(streamed.outcome, row.outcome);
    EXPECT_EQ(inMemory.outcome, streamed.outcome);
    EXPECT_EQ(inMemory.length, streamed.length);
    EXPECT_TRUE(inMemory.bytes == streamed.bytes);
  }
}

}  // namespace
}  // namespace dideroz
