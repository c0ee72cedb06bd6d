/*
 * Builds ACE images in memory, plain or wrapped in a container, and checks what AceFile makes of
 * them: levels and pixels from a sound file, a refusal with its text from a bad one. The tests go
 * in through LoadFile, LoadBytes or the rebuild calls and read the result back through NumMips,
 * MipLevel and Refusal. ScriptedMessenger records the messages shown, so a test can demand an
 * exact list or an empty one. Several tests load one object more than once, because a load has to
 * replace whatever the previous one left.
 */
#include "core/ace_file.h"

#include <gtest/gtest.h>

#include "core/coding.h"
#include "support/test_support.h"

#include "ace_file_fixtures.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BuildPlainAce;
using testing::Containerize;
using testing::IndependentChain;
using testing::PictureLike;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::WriteBytes;

TEST(LoadFileTest, ReadsEveryLevelOfBothForms) {
  ScratchFolder folder;
  const PixelArray top = PictureLike(256, 0);
  const std::vector<PixelArray> chain = IndependentChain(top);
  const Bytes plain = BuildPlainAce(chain, 0);
  for (const Bytes& file : {plain, Containerize(plain)}) {
    // Made before the load, so that the List check at the end of the round sees whatever the load
    // left in the temp directory.
    testing::PrivateTempDir temp;
    WriteBytes(folder.File("t.ace"), file);
    ScriptedMessenger messenger;
    AceFile texture(messenger);
    texture.LoadFile(folder.File("t.ace"));
    // Halving 256 down to 1 takes eight steps and so gives nine levels. A wrong count stops the
    // test here, before the loop asks for levels by index.
    ASSERT_EQ(texture.NumMips(), 9);
    EXPECT_EQ(texture.AlphaType(), 0);
    for (std::int16_t i = 0; i < 9; ++i) {
      EXPECT_EQ(texture.MipLevel(i).Height(), 256 >> i);
      EXPECT_EQ(texture.MipLevel(i).Depth(), 3);
      EXPECT_EQ(texture.MipLevel(i).Data(), chain[static_cast<std::size_t>(i)]);
    }
    EXPECT_TRUE(messenger.shown().empty());
    EXPECT_TRUE(temp.List().empty());
  }
}

TEST(LoadFileTest, UnpacksMaskAndAlphaRows) {
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  // Side 4: mask byte 0xA0 sets columns 0 and 2.
  Bytes file = BuildPlainAce({PixelArray(4, 4, 4)}, 1);
  // The row table starts at 232 for a mask texture and has one 4-byte entry per row, so the rows
  // of a lone 4 x 4 level start at 232 + 16 = 248. A row's 12 colour bytes come first, which puts
  // its mask byte at 12.
  const std::size_t firstRow4 = 232 + 4 * 4;
  file[firstRow4 + 12] = 0xA0;
  texture.LoadBytes(file);
  ASSERT_EQ(texture.NumMips(), 1);
  const PixelArray side4 = texture.MipLevel(0).Data();
  EXPECT_EQ((std::vector<int>{side4.at(0, 0, 3), side4.at(0, 1, 3), side4.at(0, 2, 3), side4.at(0, 3, 3)}),
            (std::vector<int>{255, 0, 255, 0}));

  // Side 16: mask bytes 0x80 and 0x01 set only columns 0 and 15.
  file = BuildPlainAce({PixelArray(16, 16, 4)}, 1);
  const std::size_t firstRow16 = 232 + 4 * 16;
  file[firstRow16 + 48] = 0x80;
  // Columns run from the high bit down, eight to a byte, so the lowest bit of the second byte is
  // column 8 + 7 = 15.
  file[firstRow16 + 49] = 0x01;
  texture.LoadBytes(file);
  const PixelArray side16 = texture.MipLevel(0).Data();
  for (std::int32_t c = 0; c < 16; ++c) EXPECT_EQ(side16.at(0, c, 3), (c == 0 || c == 15) ? 255 : 0) << c;

  // 8-bit alpha: channel 3 is the alpha plane; the mask bytes do not matter.
  const PixelArray alpha = PictureLike(8, 8);
  file = BuildPlainAce({alpha}, 8);
  const std::size_t firstRow8 = 248 + 4 * 8;
  // A row is 24 colour bytes, one mask byte and 8 alpha bytes, 33 in all. Flipping the mask bytes
  // makes them contradict the alpha plane, so a loader that used them would fail the comparison
  // below.
  for (std::int32_t y = 0; y < 8; ++y) file[firstRow8 + static_cast<std::size_t>(y) * 33 + 24] ^= 0xFF;
  texture.LoadBytes(file);
  EXPECT_EQ(texture.AlphaType(), 8);
  EXPECT_EQ(texture.MipLevel(0).Data(), alpha);
  EXPECT_TRUE(messenger.shown().empty());
}

TEST(LoadFileTest, RefusesWhatItCannotReadWithItsMessage) {
  const Bytes good = BuildPlainAce(IndependentChain(PictureLike(16, 8)), 8);
  auto with = [&](std::size_t offset, std::int32_t value) {
    Bytes bytes = good;
    EncodeFixed32(bytes.data() + offset, static_cast<std::uint32_t>(value));
    return bytes;
  };
  struct Row {
    const char* name;
    Bytes file;
    const char* message;
  };
  // The side 12 goes into both dimensions, so that the row cannot be refused for unequal sides and
  // really tests the power of two.
  const Row rows[] = {
      {"width and height differ", with(28, 8), "this file cannot be processed."},
      {"unknown format byte", with(32, 15), "this file cannot be processed."},
      {"side not a power of two", [&] { Bytes b = with(24, 12); EncodeFixed32(b.data() + 28, 12); return b; }(),
       "this file cannot be processed."},
      {"container that does not inflate", Bytes{'S', 'I', 'M', 'I', 'S', 'A', '@', 'F', 9, 0, 0, 0, 1, 2, 3, 4, 5, 6},
       "error"},
      {"too short for a header", Bytes(good.begin(), good.begin() + 20), "this file cannot be processed."},
      {"too short for a signature", Bytes(good.begin(), good.begin() + 10), "error"},
  };
  for (const Row& row : rows) {
    ScriptedMessenger messenger;
    AceFile texture(messenger);
    // The good file goes in first, so a count of 0 afterwards shows that a refused load drops the
    // texture held before. The single message also shows that the good load said nothing.
    texture.LoadBytes(good);
    texture.LoadBytes(row.file);
    EXPECT_EQ(texture.NumMips(), 0) << row.name;
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{row.message}) << row.name;
  }
  // Cut the file at every length: each shorter file is refused cleanly.
  for (std::size_t length = 16; length < good.size(); ++length) {
    ScriptedMessenger messenger;
    AceFile texture(messenger);
    texture.LoadBytes(std::span(good.data(), length));
    ASSERT_EQ(texture.NumMips(), 0) << length;
    ASSERT_EQ(messenger.Texts(), std::vector<std::string>{"this file cannot be processed."}) << length;
  }
}

// Without a messenger the refusal is a value only: the same text the box
// would show, for every road that loads, and nothing once a load succeeds.
TEST(LoadFileTest, ARefusalIsAValueThatCarriesTheLoadersText) {
  const Bytes good = BuildPlainAce(IndependentChain(PictureLike(16, 8)), 8);
  Bytes notSquare = good;
  EncodeFixed32(notSquare.data() + 28, 8);
  const Bytes badContainer{'S', 'I', 'M', 'I', 'S', 'A', '@', 'F', 9, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  struct Row {
    const char* name;
    // A reference, so the vectors declared above have to outlive the rows.
    const Bytes& file;
    LoadRefusal refusal;
  };
  const Row rows[] = {
      {"not square", notSquare, kHeadRefused},
      {"container that does not inflate", badContainer, kStreamRefused},
  };
  for (const Row& row : rows) {
    ScriptedMessenger messenger;
    AceFile shown(messenger);
    shown.LoadBytes(row.file);
    ASSERT_TRUE(shown.Refusal()) << row.name;
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{std::string(shown.Refusal()->text)}) << row.name;

    AceFile kept;
    kept.LoadBytes(row.file);
    EXPECT_EQ(kept.Refusal(), row.refusal) << row.name;
    // A good load clears the refusal, so the rebuild below has to set it anew and cannot pass on a
    // leftover value.
    kept.LoadBytes(good);
    EXPECT_FALSE(kept.Refusal()) << row.name;

    std::vector<std::uint8_t> plain = row.file;
    AceFile::PlainComparison found;
    EXPECT_EQ(kept.RebuildComparing(plain, RebuildOptions{}, found), kZelopLoadFailed) << row.name;
    EXPECT_EQ(kept.Refusal(), row.refusal) << row.name;
    EXPECT_EQ(kept.RebuildCompressed(row.file, RebuildOptions{}, [](std::span<const std::uint8_t>) {}),
              kZelopLoadFailed)
        << row.name;
    EXPECT_EQ(kept.Refusal(), row.refusal) << row.name;
  }
}

TEST(LoadFileTest, OutOfRangeLevels) {
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  // A lone level is accepted without the smaller ones, which makes 1 the first index out of range.
  texture.LoadBytes(BuildPlainAce({PictureLike(1024, 0)}, 0));
  EXPECT_EQ(texture.NumMips(), 1);
  EXPECT_FALSE(texture.Data(1));
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"No soup for you!"});
  // Comparing addresses shows that a negative index gives level 0 itself, not an equal copy.
  EXPECT_EQ(&texture.MipLevel(-1), &texture.MipLevel(0));
  EXPECT_TRUE(texture.Data(0));
}

}  // namespace
}  // namespace dideroz
