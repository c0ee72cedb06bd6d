/*
 * Exercises the compressed container form of a texture from the zlib calls up to whole files, in
 * memory only. Compression is checked against streams that zlib's own compress makes, and
 * unpacking against plain files the test support builds. A container here is a 16-byte header,
 * with the payload size at byte 8, followed by a zlib stream. The failure cases also hold the code
 * to two promises: input buffers keep their bytes, and a false size claim does not cause a large
 * allocation.
 */
#include "core/ace_container.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "core/coding.h"
#include "support/allocation_watch.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CZLibTest, RoundTripAndFailures) {
  Bytes data(100000);
  // 7 and 251 share no factor, so each run of 251 bytes holds every value from 0 to 250 once
  // before the pattern repeats.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 251);
  // Both CZLib calls replace the vector they are given, so the test works on copies and keeps the
  // originals for comparison.
  Bytes packed = data;
  ASSERT_EQ(CZLib::CompressData(packed), Z_OK);
  // The stream is byte for byte what zlib's one-shot compress makes.
  Bytes oneShot(compressBound(static_cast<uLong>(data.size())));
  // compress reads this as the room available and overwrites it with the stream's length, hence
  // the resize afterwards.
  uLongf oneShotLength = static_cast<uLongf>(oneShot.size());
  ASSERT_EQ(compress(oneShot.data(), &oneShotLength, data.data(), static_cast<uLong>(data.size())), Z_OK);
  oneShot.resize(oneShotLength);
  EXPECT_EQ(packed, oneShot);

  // The same stream when the input arrives in small steps, and a failure
  // when it never completes.
  Bytes stepped;
  // The callback gets the count of bytes already taken and answers with the total now available,
  // capped at the input's end: 0 gives 777, 99456 gives 100000.
  const WaitForInput steps = [&](std::size_t taken) {
    return std::optional<std::size_t>(std::min(data.size(), taken + 777));
  };
  ASSERT_EQ(DeflateInPieces(data, steps,
                            [&](std::span<const std::uint8_t> piece) {
                              stepped.insert(stepped.end(), piece.begin(), piece.end());
                            }),
            Z_OK);
  EXPECT_EQ(stepped, oneShot);
  // Offers 50000 of the 100000 bytes once; nullopt on the next call means no more will come.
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
  // 1000 x 1.01 + 12 leaves room for 1022 bytes, far short of the 100000 the stream yields.
  EXPECT_NE(CZLib::DecompressData(unpacked, 1000), Z_OK);
  EXPECT_EQ(unpacked, packed);

  Bytes cut(packed.begin(), packed.begin() + 100);
  EXPECT_NE(CZLib::DecompressData(cut, static_cast<std::int32_t>(data.size())), Z_OK);
  Bytes garbage(64, 0x5A);
  EXPECT_NE(CZLib::DecompressData(garbage, 1000), Z_OK);
}

// The size overwrites the four dots. It is signed so that rows can claim a negative length.
Bytes ContainerHeader(std::int32_t payloadSize) {
  const std::string_view header = "SIMISA@F....@@@@";
  Bytes out(header.begin(), header.end());
  EncodeFixed32(out.data() + 8, static_cast<std::uint32_t>(payloadSize));
  return out;
}

TEST(PlainCopyTest, RestoresThePlainFile) {
  const Bytes plain = testing::BuildPlainAce({testing::PictureLike(8, kAlpha8Bit)}, kAlpha8Bit);
  const Bytes container = testing::Containerize(plain);
  // The stored size leaves out the plain file's own 16-byte signature.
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
  // The claimed size is independent of the body, so each row can lie about it.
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
  // Deflate expands at most about 1032 to 1. The 2 MiB body could therefore yield over 1 GiB by
  // that ratio, so its row needs a separate size limit to be refused. Cutting six bytes removes
  // the 4-byte checksum and the end of the deflate data.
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
    std::size_t peak = 0;
    {
      const testing::AllocationWatch watch;
      EXPECT_FALSE(MakePlainCopy(row.bytes)) << row.name;
      // Read while the watch is still alive; the inner block ends it before the next row.
      peak = watch.peak();
    }
    EXPECT_LT(peak, std::size_t{4} << 20) << row.name;
  }
  // A lie that passes the bounds costs only what the stream really yields.
  const Bytes lie = container(static_cast<std::int32_t>(stream.size() * 1000), stream);
  std::optional<Bytes> copy;
  std::size_t peak = 0;
  {
    const testing::AllocationWatch watch;
    copy = MakePlainCopy(lie);
    peak = watch.peak();
  }
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->size(), 16 + payload.size());
  EXPECT_LT(peak, std::size_t{1} << 20);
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
