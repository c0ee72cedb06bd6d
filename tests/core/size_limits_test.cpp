// The sizes the program supports and the inputs that lie about theirs:
// every size the probe accepts comes back from a rebuild as a file the probe
// accepts again, sides beyond the supported range are refused, and nothing
// is read or allocated beyond what the largest supported texture needs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/coding.h"
#include "core/probe.h"
#include "core/rebuild.h"
#include "support/allocation_watch.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScratchFolder;
using testing::ScriptedMessenger;

// A texture of `side` with every level, written by the program's own
// writer from a cheap pattern: a file the rebuild must leave as it is.
Bytes WrittenTexture(std::int32_t side, std::int16_t alphaType) {
  PixelArray top(side, side, alphaType == kAlphaNone ? 3 : 4);
  std::uint8_t* pixel = top.data();
  for (std::size_t i = 0; i < top.size(); ++i) pixel[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  DefaultAnswerMessenger quiet;
  AceFile texture(quiet);
  texture.SetTopLevel(std::move(top), alphaType);
  return texture.BuildPlainFile();
}

// The largest side the probe accepts, 4096 with 8-bit alpha (the largest
// plain file), goes through a rebuild into each form and is accepted again,
// with the same texture inside.
TEST(SupportedSizesTest, TheLargestTextureRoundTripsThroughEveryForm) {
  ScratchFolder folder;
  const std::string path = folder.File("largest.ace");
  const Bytes original = WrittenTexture(4096, kAlpha8Bit);
  ASSERT_EQ(original.size(), testing::PlainLength(4096, kAlpha8Bit, true));
  testing::WriteBytes(path, original);
  // Plain in, container out; then container in, plain out.
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "into a container" : "into a plain file");
    ProbedTexture probed = ProbeForRebuild(path, true);
    ASSERT_TRUE(probed.accepted);
    ScriptedMessenger messenger;
    ASSERT_TRUE(DiderOz(path, RebuildOptions{compress, false}, messenger, std::move(probed)));
    EXPECT_TRUE(messenger.shown().empty());

    const ProbedTexture again = ProbeForRebuild(path, true);
    EXPECT_TRUE(again.accepted);
    EXPECT_EQ(again.code, compress ? 261 : 5);
    EXPECT_TRUE(again.plain == original);
  }
}

// Sides above 8191 are refused by the probe as a side that is not a power
// of two is (flag 16), although the file is long enough, and by the loader.
TEST(SupportedSizesTest, SidesAbove8191AreRefusedByTheProbeAndTheLoader) {
  ScratchFolder folder;
  struct Row {
    std::int32_t side;
    bool accepted;
    std::int16_t code;
  };
  const Row rows[] = {{4096, true, 5}, {8192, false, 21}, {16384, false, 21}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.side);
    const std::string path = folder.File("sparse.ace");
    testing::WriteSparseFile(path, testing::PlainHead(row.side, kAlpha8Bit, true),
                             testing::PlainLength(row.side, kAlpha8Bit, true));
    std::int16_t code = 0;
    EXPECT_EQ(ProbeAceFile(path, code, true), row.accepted);
    EXPECT_EQ(code, row.code);
    if (row.accepted) continue;
    ScriptedMessenger messenger;
    AceFile texture(messenger);
    texture.LoadFile(path);
    EXPECT_EQ(texture.NumMips(), 0);
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"this file cannot be processed."});
  }
}

// ---------------------------------------------------------------------------
// Hostile sizes: headers that claim more than the file or the stream holds.

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// What refusing any input may cost: about the largest texture's plain file.
std::size_t RefusalCeiling() {
  return static_cast<std::size_t>(static_cast<double>(LargestPlainFileBytes()) * 1.1);
}

Bytes ContainerOf(std::int32_t payloadSize, const Bytes& stream) {
  Bytes out(16 + stream.size());
  const std::string_view header = "SIMISA@F....@@@@";
  std::copy(header.begin(), header.end(), out.begin());
  EncodeFixed32(out.data() + 8, static_cast<std::uint32_t>(payloadSize));
  std::copy(stream.begin(), stream.end(), out.begin() + 16);
  return out;
}

// A zlib stream of `prefix` followed by `mebibytes` MiB of zeros, at about
// 1 KB per MiB, made without deflating them all: once deflate has zeros
// behind it, every further MiB of zeros comes out as the same bytes, which
// are repeated; an empty final block and the checksum close the stream.
Bytes ZeroBomb(const Bytes& prefix, std::size_t mebibytes) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
  const Bytes zeros(kMiB, 0);
  auto deflateSome = [&z](const Bytes& input) {
    Bytes out(input.size() / 2 + 1024);
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate");
    out.resize(out.size() - z.avail_out);
    return out;
  };
  Bytes stream = deflateSome(prefix);
  const Bytes firstZeros = deflateSome(zeros);
  const Bytes moreZeros = deflateSome(zeros);
  if (deflateSome(zeros) != moreZeros) throw std::runtime_error("zeros do not repeat");
  deflateEnd(&z);
  stream.insert(stream.end(), firstZeros.begin(), firstZeros.end());
  for (std::size_t i = 1; i < mebibytes; ++i) stream.insert(stream.end(), moreZeros.begin(), moreZeros.end());
  stream.push_back(0x03);  // a final block with fixed codes that holds only its end
  stream.push_back(0x00);
  const uLong zerosLength = static_cast<uLong>(mebibytes * kMiB);
  // Adler-32 of n zeros: sum 1, sum of sums n (mod 65521).
  const uLong zerosChecksum = ((zerosLength % 65521) << 16) | 1;
  const uLong checksum = adler32_combine(
      adler32(adler32(0, nullptr, 0), prefix.data(), static_cast<uInt>(prefix.size())), zerosChecksum,
      static_cast<z_off_t>(zerosLength));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(checksum >> shift));
  return stream;
}

TEST(ZeroBombTest, InflatesToThePrefixAndTheZeros) {
  const Bytes prefix{1, 2, 3, 4, 5};
  const Bytes stream = ZeroBomb(prefix, 3);
  Bytes out(5 + 3 * kMiB + 1);
  uLongf length = static_cast<uLongf>(out.size());
  ASSERT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  ASSERT_EQ(length, 5 + 3 * kMiB);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), out.begin()));
  EXPECT_EQ(std::count(out.begin() + 5, out.begin() + static_cast<std::ptrdiff_t>(length), 0),
            static_cast<std::ptrdiff_t>(3 * kMiB));
}

// A gigabyte of zeros behind a container header, a stream of about 1 MB:
// refused after its first inflated bytes, which are no texture header, with
// the code a sound container of such a payload gets (-2: surface format 0),
// having taken only the first piece of the stream and little memory.
TEST(HostileSizeTest, ADecompressionBombIsRefusedAfterItsFirstBytes) {
  const Bytes bomb = ZeroBomb({}, 1024);
  const auto claim = static_cast<std::int32_t>(std::min<std::uint64_t>(kGiB, bomb.size() * 1032));
  ASSERT_GT(claim, 1000 * 1000 * 1000);
  const Bytes container = ContainerOf(claim, bomb);

  std::size_t piecesTaken = 0;
  std::span<const std::uint8_t> rest(bomb);
  const StreamSource inFourKilobytePieces = [&]() {
    ++piecesTaken;
    const std::span<const std::uint8_t> piece = rest.first(std::min<std::size_t>(rest.size(), 4096));
    rest = rest.subspan(piece.size());
    return piece;
  };
  bool decided = false;
  const PlainCopy copy = InflateContainer(claim, bomb.size(), inFourKilobytePieces,
                                          [&](std::span<const std::uint8_t> head) {
                                            decided = true;
                                            EXPECT_EQ(head.size(), kPlainHeadBytes);
                                            return std::optional<std::uint64_t>();
                                          });
  EXPECT_TRUE(decided);
  EXPECT_EQ(copy.outcome, Inflation::Stopped);
  EXPECT_EQ(piecesTaken, 1u);

  ScratchFolder folder;
  const std::string path = folder.File("bomb.ace");
  testing::WriteBytes(path, container);
  testing::AllocationWatch watch;
  std::int16_t code = 0;
  EXPECT_FALSE(ProbeAceFile(path, code, true));
  EXPECT_EQ(code, -2);
  const ProbedTexture probed = ProbeForRebuild(path, true);
  EXPECT_FALSE(probed.accepted);
  EXPECT_EQ(probed.code, -2);
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  texture.LoadFile(path);
  EXPECT_EQ(texture.NumMips(), 0);
  EXPECT_LT(watch.peak(), kMiB);
}

// Files that claim far more than they hold, most of them sparse: each is
// refused, or accepted reading only its texture, and none costs more than
// about the largest texture's plain file. The probe, the probe before a
// rebuild and the loader are measured alike.
TEST(HostileSizeTest, NoInputCostsMoreThanTheLargestTexture) {
  const std::uint64_t largest = LargestPlainFileBytes();
  const Bytes small = WrittenTexture(64, kAlpha8Bit);
  const Bytes smallContainer = testing::Containerize(small);
  const Bytes smallStream(smallContainer.begin() + 16, smallContainer.end());
  const Bytes largestHead = testing::PlainHead(4096, kAlpha8Bit, true);
  Bytes headAtTwoGigabytes = largestHead;  // the first row far behind the row table
  EncodeFixed32(headAtTwoGigabytes.data() + 248, 2000u * 1000 * 1000);
  // The largest texture's first bytes, then the stream ends. They do not
  // compress, so the stream may claim the texture's size.
  const Bytes cutLargest = [&] {
    Bytes start(largestHead);
    start.resize(16 * kMiB);
    for (std::size_t i = largestHead.size(); i < start.size(); ++i) {
      start[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    Bytes container = testing::Containerize(start);
    EncodeFixed32(container.data() + 8, static_cast<std::uint32_t>(largest - 16));
    return container;
  }();
  const Bytes cutStream = [&] {  // the same stream, cut off before its end
    Bytes container = cutLargest;
    container.resize(container.size() - 100);
    return container;
  }();
  const Bytes smallThenZeros = [&] {
    const Bytes stream = ZeroBomb(Bytes(small.begin() + 16, small.end()), 200);
    return ContainerOf(static_cast<std::int32_t>(std::min<std::uint64_t>(kGiB, stream.size() * 1000)), stream);
  }();

  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
    bool accepted;
    std::int16_t code;
    std::size_t ceiling;  // bytes the probe and the loader may hold at once
    std::uint64_t kept;   // the bytes of an accepted texture
  };
  const Row rows[] = {
      {"32768 x 32768 header, 5.9 GB sparse",
       [](const std::string& p) {
         testing::WriteSparseFile(p, testing::PlainHead(32768, kAlpha8Bit, true), 5900 * 1000 * 1000ull);
       },
       false, 21, kMiB, 0},
      {"largest texture header, 5 GiB sparse: read as far as the texture goes",
       [&](const std::string& p) { testing::WriteSparseFile(p, largestHead, 5 * kGiB); }, true, 5,
       RefusalCeiling(), largest},
      {"first row 2 GB in, 5 GiB sparse",
       [&](const std::string& p) { testing::WriteSparseFile(p, headAtTwoGigabytes, 5 * kGiB); }, false, 5,
       kMiB, 0},
      {"small texture with 100 MB behind it",
       [&](const std::string& p) { testing::WriteSparseFile(p, small, 100 * kMiB); }, true, 5, kMiB,
       small.size()},
      {"container header over a 5 GiB hole",
       [](const std::string& p) { testing::WriteSparseFile(p, ContainerOf(1 << 30, {}), 5 * kGiB); }, false,
       256, kMiB, 0},
      {"largest texture's header, stream ends early",
       [&](const std::string& p) { testing::WriteBytes(p, cutLargest); }, false, 261, RefusalCeiling(), 0},
      {"largest texture's header, stream cut off",
       [&](const std::string& p) { testing::WriteBytes(p, cutStream); }, false, 256, RefusalCeiling(), 0},
      {"small texture, then zeros past the largest texture",
       [&](const std::string& p) { testing::WriteBytes(p, smallThenZeros); }, false, 256, kMiB, 0},
      {"small texture claiming 1000 times its size",
       [&](const std::string& p) {
         testing::WriteBytes(p, ContainerOf(static_cast<std::int32_t>(smallStream.size() * 1000), smallStream));
       },
       true, 261, kMiB, small.size()},
  };
  ScratchFolder folder;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder.File("hostile.ace");
    std::filesystem::remove(path);
    row.make(path);
    testing::AllocationWatch watch;
    // Beyond this an allocation fails, so a road that tried to hold a
    // whole sparse file fails here instead of taking the machine's memory.
    watch.SetBudget(2 * RefusalCeiling());
    std::int16_t code = 0;
    EXPECT_EQ(ProbeAceFile(path, code, true), row.accepted);
    EXPECT_EQ(code, row.code);
    {
      const ProbedTexture probed = ProbeForRebuild(path, true);
      EXPECT_EQ(probed.accepted, row.accepted);
      EXPECT_EQ(probed.code, row.code);
      EXPECT_EQ(probed.plain.size(), row.kept);
      if (row.kept == small.size()) {
        EXPECT_TRUE(probed.plain == small);
      }
    }
    if (!row.accepted) {
      ScriptedMessenger messenger;
      AceFile texture(messenger);
      texture.LoadFile(path);
      EXPECT_EQ(texture.NumMips(), 0);
    }
    EXPECT_LT(watch.peak(), row.ceiling);
  }
}

}  // namespace
}  // namespace dideroz
