#include "core/ace_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/coding.h"
#include "support/test_support.h"

// The largest single allocation made while `gTrackAllocations` is set, so a
// test can prove that a lying header costs no large buffer.
static std::atomic<bool> gTrackAllocations{false};
static std::atomic<std::size_t> gLargestAllocation{0};

// The replacements pair malloc with free on purpose; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (gTrackAllocations && size > gLargestAllocation) gLargestAllocation = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RoundingTest, TiesGoToEven) {
  const std::pair<double, std::int64_t> rows[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.49, 3}, {254.5, 254}, {254.75, 255}, {127.5, 128}, {-0.5, 0}};
  for (const auto& [value, expected] : rows) EXPECT_EQ(RoundHalfEven(value), expected) << value;
  // The integer form used by the filter agrees with the rule on every sum
  // of four bytes.
  for (std::uint32_t sum = 0; sum <= 4 * 255; ++sum) {
    ASSERT_EQ(QuarterRoundHalfEven(sum), RoundHalfEven(sum / 4.0)) << sum;
  }
}

TEST(LayoutTest, MaskRowsLevelsAndTablePositions) {
  const std::pair<std::int32_t, std::int32_t> maskRows[] = {
      {1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 2}, {256, 32}, {1024, 128}, {12, 2}, {20, 2}};
  for (const auto& [n, bytes] : maskRows) EXPECT_EQ(MaskRowBytes(n), bytes) << n;

  const std::pair<std::int32_t, std::int32_t> levels[] = {{1, 1}, {2, 2}, {256, 9}, {1024, 11}, {6, 4}};
  for (const auto& [side, count] : levels) EXPECT_EQ(LevelCountForSide(side), count) << side;

  EXPECT_EQ(LayoutForFormat(14)->rowTableStart, 216u);
  EXPECT_EQ(LayoutForFormat(16)->rowTableStart, 232u);
  EXPECT_EQ(LayoutForFormat(17)->rowTableStart, 248u);
  EXPECT_FALSE(LayoutForFormat(18));
  EXPECT_EQ(RowBytes(kAlphaMask, 256), 800);  // 768 colour bytes, 32 mask bytes

  // A 256 x 256 colour file: 511 entries with mips, 256 without.
  EXPECT_TRUE(HasMips(2244, 216, 256));
  EXPECT_FALSE(HasMips(1224, 216, 256));
}

// The levels below the top one, where the reader finds them, and the
// comparison that tells stale mips from current ones.
TEST(LowerLevelsTest, FoundWhereTheReaderReadsThemAndCompared) {
  using testing::BuildPlainAce;
  using testing::IndependentChain;
  using testing::PictureLike;
  const std::vector<PixelArray> chain = IndependentChain(PictureLike(4, 0, 5));
  const Bytes fresh = BuildPlainAce(chain, 0);
  // Format 14: the row table at 216 holds 4 + 2 + 1 rows, so the pixels
  // start at 244; the top level is 4 rows of 12 bytes, the two below it
  // 2 rows of 6 and 1 row of 3.
  const auto levels = LowerLevelBytes(fresh);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels->data() - fresh.data(), 244 + 48);
  EXPECT_EQ(levels->size(), 15u);

  std::vector<PixelArray> staleChain = chain;
  staleChain[2].data()[1] ^= 1;
  const Bytes stale = BuildPlainAce(staleChain, 0);
  std::vector<PixelArray> otherTopChain = chain;
  otherTopChain[0].data()[0] ^= 1;  // only the top level differs
  const Bytes otherTop = BuildPlainAce(otherTopChain, 0);
  const Bytes withoutMips = BuildPlainAce({chain[0]}, 0);
  const Bytes truncated(fresh.begin(), fresh.end() - 1);
  Bytes otherFormat = BuildPlainAce(IndependentChain(PictureLike(4, 1, 5)), 1);

  struct Row {
    const char* name;
    const Bytes& a;
    const Bytes& b;
    bool same;
  };
  const Row rows[] = {
      {"the same file", fresh, fresh, true},
      {"a top level apart", fresh, otherTop, true},
      {"one byte of level 2 apart", fresh, stale, false},
      {"no mips", withoutMips, fresh, false},
      {"cut short", truncated, fresh, false},
      {"another surface format", otherFormat, fresh, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SameLowerLevels(row.a, row.b), row.same) << row.name;
    EXPECT_EQ(SameLowerLevels(row.b, row.a), row.same) << row.name;
  }
  EXPECT_FALSE(LowerLevelBytes(withoutMips));
  EXPECT_FALSE(LowerLevelBytes(truncated));
  EXPECT_FALSE(LowerLevelBytes(testing::Containerize(fresh)));
}

TEST(SignatureTest, PlainNeedsAllSixteenBytesContainerOnlyEight) {
  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  EXPECT_TRUE(IsPlainSignature(bytes("SIMISA@@@@@@@@@@")));
  EXPECT_FALSE(IsPlainSignature(bytes("SIMISA@@@@@@@@@A")));
  EXPECT_FALSE(IsPlainSignature(bytes("simisa@@@@@@@@@@")));
  EXPECT_FALSE(IsPlainSignature(bytes("SIMISA@@")));
  EXPECT_TRUE(IsContainerSignature(bytes("SIMISA@Fxxxxxxxx")));
  EXPECT_FALSE(IsContainerSignature(bytes("SIMISA@@@@@@@@@@")));
}

TEST(CZLibTest, RoundTripAndFailures) {
  Bytes data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 251);
  Bytes packed = data;
  ASSERT_EQ(CZLib::CompressData(packed), Z_OK);
  // The stream is byte for byte what zlib's one-shot compress makes.
  Bytes oneShot(compressBound(static_cast<uLong>(data.size())));
  uLongf oneShotLength = static_cast<uLongf>(oneShot.size());
  ASSERT_EQ(compress(oneShot.data(), &oneShotLength, data.data(), static_cast<uLong>(data.size())), Z_OK);
  oneShot.resize(oneShotLength);
  EXPECT_EQ(packed, oneShot);

  // The same stream when the input arrives in small steps, and a failure
  // when it never completes.
  Bytes stepped;
  const WaitForInput steps = [&](std::size_t taken) {
    return std::optional<std::size_t>(std::min(data.size(), taken + 777));
  };
  ASSERT_EQ(DeflateInPieces(data, steps,
                            [&](std::span<const std::uint8_t> piece) {
                              stepped.insert(stepped.end(), piece.begin(), piece.end());
                            }),
            Z_OK);
  EXPECT_EQ(stepped, oneShot);
  const WaitForInput halfThenNothing = [&](std::size_t taken) {
    return taken == 0 ? std::optional<std::size_t>(data.size() / 2) : std::nullopt;
  };
  EXPECT_NE(DeflateInPieces(data, halfThenNothing, [](std::span<const std::uint8_t>) {}), Z_OK);

  Bytes unpacked = packed;
  ASSERT_EQ(CZLib::DecompressData(unpacked, static_cast<std::int32_t>(data.size())), Z_OK);
  EXPECT_EQ(unpacked, data);

  // The expected size only bounds the buffer: a smaller true output is fine.
  unpacked = packed;
  EXPECT_EQ(CZLib::DecompressData(unpacked, static_cast<std::int32_t>(data.size() * 2)), Z_OK);
  EXPECT_EQ(unpacked, data);

  // A stream that does not fit OrigSize x 1.01 + 12 fails and leaves the input.
  unpacked = packed;
  EXPECT_NE(CZLib::DecompressData(unpacked, 1000), Z_OK);
  EXPECT_EQ(unpacked, packed);

  Bytes cut(packed.begin(), packed.begin() + 100);
  EXPECT_NE(CZLib::DecompressData(cut, static_cast<std::int32_t>(data.size())), Z_OK);
  Bytes garbage(64, 0x5A);
  EXPECT_NE(CZLib::DecompressData(garbage, 1000), Z_OK);
}

Bytes ContainerHeader(std::int32_t payloadSize) {
  const std::string_view header = "SIMISA@F....@@@@";
  Bytes out(header.begin(), header.end());
  EncodeFixed32(out.data() + 8, static_cast<std::uint32_t>(payloadSize));
  return out;
}

TEST(PlainCopyTest, RestoresThePlainFile) {
  const Bytes plain = testing::BuildPlainAce({testing::PictureLike(8, kAlpha8Bit)}, kAlpha8Bit);
  const Bytes container = testing::Containerize(plain);
  EXPECT_EQ(DecodeFixed32(container.data() + 8), plain.size() - 16);
  EXPECT_EQ(MakePlainCopy(container), plain);

  // The container's bytes 12 to 15 are never read.
  Bytes odd = container;
  odd[12] = 'x';
  EXPECT_EQ(MakePlainCopy(odd), plain);
}

TEST(PlainCopyTest, RefusesImpossibleContainersWithoutLargeAllocations) {
  Bytes stream(200, 0);
  uLongf length = static_cast<uLongf>(stream.size());
  const Bytes payload(4000, 'a');
  ASSERT_EQ(compress(stream.data(), &length, payload.data(), static_cast<uLong>(payload.size())), Z_OK);
  stream.resize(length);
  auto container = [&](std::int32_t payloadSize, const Bytes& body) {
    Bytes out = ContainerHeader(payloadSize);
    out.resize(16 + body.size());
    std::copy(body.begin(), body.end(), out.begin() + 16);
    return out;
  };
  struct Row {
    const char* name;
    Bytes bytes;
  };
  const Row rows[] = {
      {"header only", ContainerHeader(4000)},
      {"shorter than a header", Bytes{'S', 'I', 'M', 'I', 'S', 'A', '@', 'F'}},
      {"negative payloadSize", container(-1, stream)},
      {"2 GiB claimed", container(0x7FFFFFFF, stream)},
      {"just over 1 GiB", container((1 << 30) + 1, Bytes(2 << 20, 0))},
      {"more than deflate can expand", container(static_cast<std::int32_t>(stream.size() * 1032 + 1), stream)},
      {"stream does not inflate", container(4000, Bytes(64, 0x5A))},
      {"stream cut short", container(4000, Bytes(stream.begin(), stream.end() - 6))},
  };
  for (const Row& row : rows) {
    gLargestAllocation = 0;
    gTrackAllocations = true;
    const auto copy = MakePlainCopy(row.bytes);
    gTrackAllocations = false;
    EXPECT_FALSE(copy) << row.name;
    EXPECT_LT(gLargestAllocation.load(), std::size_t{4} << 20) << row.name;
  }
  // A lie that passes the bounds costs only what the stream really yields.
  gLargestAllocation = 0;
  gTrackAllocations = true;
  const auto copy = MakePlainCopy(container(static_cast<std::int32_t>(stream.size() * 1000), stream));
  gTrackAllocations = false;
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->size(), 16 + payload.size());
  EXPECT_LT(gLargestAllocation.load(), std::size_t{1} << 20);
}

TEST(ContainerTest, WrapKeepsPlainOnFailure) {
  const Bytes plain = testing::BuildPlainAce({testing::PictureLike(4, kAlphaNone)}, kAlphaNone);
  Bytes file = plain;
  ASSERT_EQ(WrapInContainer(file), Z_OK);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "SIMISA@F");
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "@@@@");
  EXPECT_EQ(testing::Uncontainerize(file), plain);

  file = plain;
  EXPECT_EQ(WrapInContainer(file,
                            [](std::span<const std::uint8_t>, const WaitForInput&, const ChunkSink& sink) {
                              sink(Bytes(100, 1));
                              return std::int32_t{Z_MEM_ERROR};
                            }),
            Z_MEM_ERROR);
  EXPECT_EQ(file, plain);
}

}  // namespace
}  // namespace dideroz
