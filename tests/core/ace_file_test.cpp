#include "core/ace_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "core/coding.h"
#include "core/probe.h"
#include "core/file_error.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BuildPlainAce;
using testing::Containerize;
using testing::IndependentChain;
using testing::PictureLike;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::WriteBytes;

std::int32_t Int32At(const Bytes& bytes, std::size_t offset) { return DecodeInt32(bytes.data() + offset); }

// What the program must write for `top`: the chain computed in the test,
// laid out by the test, with the writer's name and comment.
Bytes ExpectedOutput(const PixelArray& top, std::int16_t alphaType) {
  Bytes out = BuildPlainAce(IndependentChain(top), alphaType);
  const std::string name = "Unknown";
  const std::string comment = "----Zelopped by DiderOz----";
  std::copy(name.begin(), name.end(), out.begin() + 44);
  std::copy(comment.begin(), comment.end(), out.begin() + 60);
  // The test's builder leaves the channel table to the writer's fixed list.
  const std::int32_t entries[5][2] = {{8, 3}, {8, 4}, {8, 5}, {1, 2}, {8, 6}};
  const int channels = alphaType == 0 ? 3 : alphaType == 1 ? 4 : 5;
  for (int i = 0; i < channels; ++i) {
    EncodeFixed32(out.data() + 168 + 16 * i, static_cast<std::uint32_t>(entries[i][0]));
    EncodeFixed32(out.data() + 168 + 16 * i + 8, static_cast<std::uint32_t>(entries[i][1]));
  }
  return out;
}

// An input whose lower levels are wrong: every byte below level 0 is 0x77.
Bytes StaleInput(const PixelArray& top, std::int16_t alphaType) {
  std::vector<PixelArray> chain = IndependentChain(top);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    std::fill(chain[i].data(), chain[i].data() + chain[i].size(), std::uint8_t{0x77});
  }
  return BuildPlainAce(chain, alphaType);
}

TEST(LoadFileTest, ReadsEveryLevelOfBothForms) {
  ScratchFolder folder;
  const PixelArray top = PictureLike(256, 0);
  const std::vector<PixelArray> chain = IndependentChain(top);
  const Bytes plain = BuildPlainAce(chain, 0);
  for (const Bytes& file : {plain, Containerize(plain)}) {
    testing::PrivateTempDir temp;
    WriteBytes(folder.File("t.ace"), file);
    ScriptedMessenger messenger;
    AceFile texture(messenger);
    texture.LoadFile(folder.File("t.ace"));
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
  file[firstRow16 + 49] = 0x01;
  texture.LoadBytes(file);
  const PixelArray side16 = texture.MipLevel(0).Data();
  for (std::int32_t c = 0; c < 16; ++c) EXPECT_EQ(side16.at(0, c, 3), (c == 0 || c == 15) ? 255 : 0) << c;

  // 8-bit alpha: channel 3 is the alpha plane; the mask bytes do not matter.
  const PixelArray alpha = PictureLike(8, 8);
  file = BuildPlainAce({alpha}, 8);
  const std::size_t firstRow8 = 248 + 4 * 8;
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

TEST(LoadFileTest, OutOfRangeLevels) {
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  texture.LoadBytes(BuildPlainAce({PictureLike(1024, 0)}, 0));
  EXPECT_EQ(texture.NumMips(), 1);
  EXPECT_FALSE(texture.Data(1));
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"No soup for you!"});
  EXPECT_EQ(&texture.MipLevel(-1), &texture.MipLevel(0));
  EXPECT_TRUE(texture.Data(0));
}

// Builds a 2 x 2 texture whose every channel holds the four values, and
// returns the 1 x 1 level's value.
int ReducedValue(std::array<std::uint8_t, 4> values, std::int16_t alphaType = 0) {
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  PixelArray top(2, 2, alphaType == 0 ? 3 : 4);
  for (std::int32_t k = 0; k < top.channels(); ++k) {
    top.at(0, 0, k) = values[0];
    top.at(0, 1, k) = values[1];
    top.at(1, 0, k) = values[2];
    top.at(1, 1, k) = values[3];
  }
  texture.SetTopLevel(top, alphaType);
  texture.BuildPlainFile();
  return texture.MipLevel(1).Data().at(0, 0, 0);
}

TEST(RebuildTest, BoxFilterRoundsTiesToEven) {
  const std::pair<std::array<std::uint8_t, 4>, int> rows[] = {
      {{0, 0, 1, 1}, 0},       {{1, 1, 2, 2}, 2},       {{3, 3, 2, 2}, 2},     {{0, 0, 255, 255}, 128},
      {{255, 255, 255, 254}, 255}, {{254, 254, 255, 255}, 254}, {{0, 0, 0, 255}, 64}, {{0, 255, 255, 255}, 191},
  };
  for (const auto& [values, expected] : rows) {
    EXPECT_EQ(ReducedValue(values), expected) << int(values[0]) << int(values[1]) << int(values[2]) << int(values[3]);
  }
}

TEST(WriterTest, MaskAndAlphaBitsFollowTheThreshold) {
  struct Row {
    const char* name;
    std::int16_t alphaType;
    bool convert;
    std::array<std::uint8_t, 4> channel3;  // 2 x 2 top level
    std::uint8_t topMask;                  // row 0's mask byte
    std::uint8_t bottomMask;               // the 1 x 1 level's mask byte
  };
  const Row rows[] = {
      {"two of four set", 1, false, {255, 255, 0, 0}, 0xC0, 0x80},
      {"one of four set", 1, false, {255, 0, 0, 0}, 0x80, 0x00},
      {"alpha 127 and 128", 8, false, {127, 128, 0, 0}, 0x40, 0x00},
      {"alpha 127 and 128, converted", 8, true, {127, 128, 128, 128}, 0x40, 0x80},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    PixelArray top(2, 2, 4);
    top.at(0, 0, 3) = row.channel3[0];
    top.at(0, 1, 3) = row.channel3[1];
    top.at(1, 0, 3) = row.channel3[2];
    top.at(1, 1, 3) = row.channel3[3];
    ScriptedMessenger messenger;
    AceFile source(messenger);
    source.SetTopLevel(top, row.alphaType);
    WriteBytes(folder.File("t.ace"), source.BuildPlainFile());
    AceFile texture(messenger);
    RebuildOptions options{false, row.convert};
    ASSERT_EQ(texture.ZelopFile(folder.File("t.ace"), options), 0);
    const Bytes out = ReadBytes(folder.File("t.ace"));
    const bool alpha = row.alphaType == 8 && !row.convert;
    EXPECT_EQ(Int32At(out, 32), alpha ? 17 : 16);
    const std::size_t table = alpha ? 248 : 232;
    const std::size_t topRow = static_cast<std::size_t>(Int32At(out, table)) + 16;
    EXPECT_EQ(out[topRow + 6], row.topMask);
    const std::size_t lastRow = static_cast<std::size_t>(Int32At(out, table + 8)) + 16;
    EXPECT_EQ(out[lastRow + 3], row.bottomMask);
    // A 1 x 1 row: three colour bytes, one mask byte, and the alpha byte.
    EXPECT_EQ(out.size() - lastRow, alpha ? 5u : 4u);
    if (alpha) {
      EXPECT_EQ(out.size() - topRow, 2 * 9u + 5u);  // 2 + 2 + 2 + 1 + 2 per 2 x 2 row
    }
  }
  // Deeper levels average coverage values, not thresholded bits.
  EXPECT_EQ(ReducedValue({128, 128, 64, 64}, 1), 96);
}

TEST(WriterTest, WorkedLayouts) {
  struct Row {
    std::int32_t side;
    std::int16_t alphaType;
    std::size_t table, rows;
    std::int32_t firstEntry;
    std::size_t firstRow, length;
    std::vector<std::int32_t> leadingEntries;
  };
  const Row rows[] = {
      {4, 0, 216, 7, 228, 244, 307, {228, 240, 252, 264, 276, 282, 288}},
      {8, 1, 232, 15, 276, 292, 562, {276, 301, 326, 351, 376, 401, 426, 451, 476, 489, 502, 515, 528, 535, 542}},
      {1024, 8, 248, 2047, 8420, 8436, 5775607, {8420, 8420 + 4224}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.side);
    ScriptedMessenger messenger;
    AceFile texture(messenger);
    const PixelArray top = PictureLike(row.side, row.alphaType);
    texture.SetTopLevel(top, row.alphaType);
    const Bytes out = texture.BuildPlainFile();
    EXPECT_EQ(out, ExpectedOutput(top, row.alphaType));
    ASSERT_EQ(out.size(), row.length);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 16), "SIMISA@@@@@@@@@@");
    EXPECT_EQ(Int32At(out, 16), 1);
    EXPECT_EQ(Int32At(out, 20), 5);
    EXPECT_EQ(Int32At(out, 24), row.side);
    EXPECT_EQ(Int32At(out, 28), row.side);
    EXPECT_EQ(Int32At(out, 40), 0);
    EXPECT_EQ(std::string(out.begin() + 44, out.begin() + 60), std::string("Unknown") + std::string(9, '\0'));
    EXPECT_EQ(std::string(out.begin() + 60, out.begin() + 87), "----Zelopped by DiderOz----");
    EXPECT_TRUE(std::all_of(out.begin() + 87, out.begin() + 168, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(Int32At(out, row.table), row.firstEntry);
    EXPECT_EQ(row.table + 4 * row.rows, row.firstRow);
    for (std::size_t i = 0; i < row.leadingEntries.size(); ++i) {
      EXPECT_EQ(Int32At(out, row.table + 4 * i), row.leadingEntries[i]) << i;
    }
    // The last entry plus 16 plus the last row's length is the file's end.
    const std::int32_t lastEntry = Int32At(out, row.table + 4 * (row.rows - 1));
    const std::size_t lastRowLength = row.alphaType == 0 ? 3u : row.alphaType == 1 ? 4u : 5u;
    EXPECT_EQ(static_cast<std::size_t>(lastEntry) + 16 + lastRowLength, out.size());
  }
}

// Each alpha type, from a plain and from a compressed input, under each
// combination of the two options: the output is exactly the independent
// rebuild, and it loads back with level 0 unchanged.
TEST(ZelopFileTest, RebuildsEveryKindOfTexture) {
  for (const std::int16_t alphaType : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
    for (bool compressedInput : {false, true}) {
      for (bool compress : {false, true}) {
        for (bool convert : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "alpha " << alphaType << " compressed input " << compressedInput
                                            << " compress " << compress << " convert " << convert);
          ScratchFolder folder;
          testing::PrivateTempDir temp;
          const PixelArray top = PictureLike(32, alphaType, static_cast<std::uint32_t>(alphaType + 3));
          Bytes input = StaleInput(top, alphaType);
          if (compressedInput) input = Containerize(input);
          const std::string path = folder.File("t.ace");
          WriteBytes(path, input);

          ScriptedMessenger messenger;
          AceFile texture(messenger);
          texture.SetCompressed(compress);
          ASSERT_EQ(texture.ZelopFile(path, RebuildOptions{compress, convert}), 0);

          const std::int16_t outAlpha = (convert && alphaType == 8) ? std::int16_t{1} : alphaType;
          const Bytes expected = ExpectedOutput(top, outAlpha);
          Bytes out = ReadBytes(path);
          if (compress) {
            // Exactly the container that zlib's one-shot compress gives.
            EXPECT_EQ(out, Containerize(expected));
            out = testing::Uncontainerize(out);
          }
          EXPECT_EQ(out, expected);

          AceFile reloaded(messenger);
          reloaded.LoadFile(path);
          ASSERT_EQ(reloaded.NumMips(), 6);
          if (outAlpha == alphaType) {
            EXPECT_EQ(reloaded.MipLevel(0).Data(), top);
          }
          EXPECT_TRUE(messenger.shown().empty());
          EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
          EXPECT_TRUE(temp.List().empty());
        }
      }
    }
  }
}

// The rebuild into memory gives exactly the plain file that ZelopFile
// writes or compresses, and nothing for bytes that do not load.
TEST(RebuildPlainInMemoryTest, HoldsWhatZelopFileWrites) {
  ScratchFolder folder;
  for (const std::int16_t alphaType : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
    for (bool compress : {false, true}) {
      for (bool convert : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "alpha " << alphaType << " compress " << compress
                                          << " convert " << convert);
        const PixelArray top = PictureLike(32, alphaType, 11);
        const Bytes input = Containerize(StaleInput(top, alphaType));
        const std::string path = folder.File("t.ace");
        WriteBytes(path, input);
        ScriptedMessenger messenger;
        AceFile onDisk(messenger);
        onDisk.SetCompressed(compress);
        ASSERT_EQ(onDisk.ZelopFile(path, RebuildOptions{compress, convert}), 0);

        AceFile inMemory(messenger);
        Bytes plain = {1, 2, 3};
        ASSERT_EQ(inMemory.RebuildPlainInMemory(input, RebuildOptions{compress, convert}, plain), 0);
        const std::int16_t outAlpha = (convert && alphaType == 8) ? std::int16_t{1} : alphaType;
        EXPECT_EQ(plain, ExpectedOutput(top, outAlpha));
        EXPECT_EQ(compress ? Containerize(plain) : plain, ReadBytes(path));
        EXPECT_TRUE(messenger.shown().empty());
      }
    }
  }

  ScriptedMessenger messenger;
  AceFile unloadable(messenger);
  Bytes plain = {1, 2, 3};
  EXPECT_EQ(unloadable.RebuildPlainInMemory(Bytes{'S', 'I', 'M', 'I', 'S', 'A', '@', 'F', 1}, RebuildOptions{},
                                            plain),
            kZelopLoadFailed);
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"error"});
}

// Bytes that repeat nowhere nearby, for filling what a reader must ignore.
void FillWithNoise(Bytes& bytes, std::size_t begin, std::size_t end, std::uint32_t seed) {
  for (std::size_t i = begin; i < end; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 24);
  }
}

// A plain file of `top` (with a chain of stale levels of noise when
// `mips`) whose header holds noise wherever the reader looks at nothing,
// and whose rows lie `shift` bytes behind (or before) the usual place.
Bytes UntidyInput(const PixelArray& top, std::int16_t alphaType, bool mips, std::int64_t shift) {
  Bytes file = BuildPlainAce(mips ? IndependentChain(top) : std::vector<PixelArray>{top}, alphaType);
  const std::size_t table = alphaType == 0 ? 216 : alphaType == 1 ? 232 : 248;
  const auto firstRow = static_cast<std::size_t>(Int32At(file, table)) + 16;
  const std::size_t topEnd =
      firstRow + static_cast<std::size_t>(top.rows()) * static_cast<std::size_t>(RowBytes(alphaType, top.rows()));
  FillWithNoise(file, topEnd, file.size(), 7);
  // The reader and the probe take only the side, the surface format, the
  // channel count and the first row offset entry from header and table.
  FillWithNoise(file, 16, 24, 11);
  FillWithNoise(file, 40, table, 13);
  FillWithNoise(file, table + 4, firstRow, 17);
  if (shift > 0) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(firstRow), static_cast<std::size_t>(shift), 0);
    FillWithNoise(file, firstRow, firstRow + static_cast<std::size_t>(shift), 19);
  } else {
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(firstRow) + shift,
               file.begin() + static_cast<std::ptrdiff_t>(firstRow));
  }
  EncodeFixed32(file.data() + table, static_cast<std::uint32_t>(Int32At(file, table) + shift));
  return file;
}

// The rebuild over the input's own buffer writes exactly what the rebuild
// into a fresh buffer writes, on every road that hands over the bytes:
// ZelopFile from the probe's plain form or from the file alone, and
// RebuildCompressed from the file's bytes. The fresh road still serves
// whatever would not fit.
TEST(ZelopFileTest, InPlaceRebuildWritesWhatTheFreshOneWrites) {
  enum class InPlace { kYes, kNo, kWhenMasked };
  struct Shape {
    const char* name;
    std::int32_t side;
    bool mips;
    std::int64_t shift;
    InPlace inPlace;
    // The roads differ only in how the bytes arrive; the large texture
    // takes the command line's alone.
    bool everyRoad = true;
  };
  const Shape shapes[] = {
      {"side 1", 1, false, 0, InPlace::kYes},
      {"side 2", 2, true, 0, InPlace::kYes},
      {"side 4", 4, true, 0, InPlace::kYes},
      {"side 8", 8, true, 0, InPlace::kYes},
      {"side 64", 64, true, 0, InPlace::kYes},
      {"side 64, first row further out", 64, true, 1001, InPlace::kYes},
      {"side 64, first row nearer", 64, true, -20, InPlace::kNo},
      // Without mips the output's table grows; only the mask's shorter
      // header and rows make room for it, and only on small sides.
      {"side 2 without mips", 2, false, 0, InPlace::kWhenMasked},
      {"side 4 without mips", 4, false, 0, InPlace::kWhenMasked},
      {"side 1024 without mips", 1024, false, 0, InPlace::kNo, false},
  };
  for (const Shape& shape : shapes) {
    for (const std::int16_t alphaType : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
      const PixelArray top = PictureLike(shape.side, alphaType, static_cast<std::uint32_t>(shape.side + alphaType));
      const Bytes plainInput = UntidyInput(top, alphaType, shape.mips, shape.shift);
      if (shape.side != 1 && (shape.mips || shape.side == 1024)) {
        std::int16_t code = 0;
        ASSERT_TRUE(CheckAceBytes(plainInput, plainInput.size(), code, true)) << shape.name;
      }
      for (const bool convert : {false, true}) {
        for (const bool compress : {false, true}) {
          SCOPED_TRACE(::testing::Message() << shape.name << ", alpha " << alphaType << ", convert " << convert
                                            << ", compress " << compress);
          const RebuildOptions options{compress, convert};
          ScriptedMessenger messenger;
          Bytes expected;
          ASSERT_EQ(AceFile(messenger).RebuildPlainInMemory(plainInput, options, expected), 0);
          const std::int16_t outAlpha = convert && alphaType == 8 ? std::int16_t{1} : alphaType;
          if (shape.mips) {
            EXPECT_EQ(expected, ExpectedOutput(top, outAlpha));
          }
          if (compress) {
            ASSERT_EQ(WrapInContainer(expected), 0);
          }
          const bool inPlace = shape.inPlace == InPlace::kYes ||
                               (shape.inPlace == InPlace::kWhenMasked && outAlpha != alphaType);
          ScratchFolder folder;
          const std::string path = folder.File("t.ace");

          // The described command line: the probe's plain form goes on.
          WriteBytes(path, plainInput);
          AceFile fromProbe(messenger);
          fromProbe.SetCompressed(compress);
          ASSERT_EQ(fromProbe.ZelopFile(path, plainInput, options), 0);
          EXPECT_TRUE(ReadBytes(path) == expected);
          // Only the fresh road keeps the top level.
          EXPECT_EQ(fromProbe.MipLevel(0).Height(), inPlace ? 1 : shape.side);
          EXPECT_EQ(fromProbe.NumMips(), LevelCountForSide(shape.side));

          for (const bool containerInput : {false, true}) {
            if (!shape.everyRoad) break;
            SCOPED_TRACE(containerInput ? "container input" : "plain input");
            const Bytes input = containerInput ? Containerize(plainInput) : plainInput;
            WriteBytes(path, input);
            AceFile fromFile(messenger);
            fromFile.SetCompressed(compress);
            ASSERT_EQ(fromFile.ZelopFile(path, options), 0);
            EXPECT_TRUE(ReadBytes(path) == expected);
            if (compress) {
              Bytes streamed;
              ASSERT_EQ(AceFile(messenger).RebuildCompressed(
                            input, options,
                            [&streamed](std::span<const std::uint8_t> piece) {
                              streamed.insert(streamed.end(), piece.begin(), piece.end());
                            }),
                        0);
              EXPECT_TRUE(streamed == expected);
            }
          }
          EXPECT_TRUE(messenger.shown().empty());
        }
      }
    }
  }
}

TEST(ZelopFileTest, GivesA1024TextureWithoutMipsItsChain) {
  ScratchFolder folder;
  const PixelArray top = PictureLike(1024, 8);
  WriteBytes(folder.File("big.ace"), BuildPlainAce({top}, 8));
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  ASSERT_EQ(texture.ZelopFile(folder.File("big.ace"), RebuildOptions{false, false}), 0);
  EXPECT_EQ(texture.NumMips(), 11);
  const Bytes out = ReadBytes(folder.File("big.ace"));
  EXPECT_EQ(out.size(), 5775607u);
  EXPECT_EQ(out, ExpectedOutput(top, 8));
}

TEST(ZelopFileTest, FailuresLeaveTheTextureUntouched) {
  ScratchFolder folder;
  testing::PrivateTempDir temp;
  const std::string path = folder.File("t.ace");
  const Bytes input = Containerize(StaleInput(PictureLike(64, 1), 1));
  WriteBytes(path, input);
  ScriptedMessenger messenger;

  AceFile failing(messenger);
  failing.SetCompressed(true);
  // The failure comes after part of the container has been written out.
  failing.SetCompressor([](std::span<const std::uint8_t>, const WaitForInput&, const ChunkSink& sink) {
    sink(Bytes(3000, 0xAB));
    return std::int32_t{Z_MEM_ERROR};
  });
  EXPECT_EQ(failing.ZelopFile(path, RebuildOptions{}), Z_MEM_ERROR);
  EXPECT_EQ(ReadBytes(path), input);

  // A file that changed into something unreadable after the probe.
  const Bytes broken = {'S', 'I', 'M', 'I', 'S', 'A', '@', 'F', 1, 0, 0, 0, '@', '@', '@', '@', 1, 2, 3};
  WriteBytes(path, broken);
  AceFile unloadable(messenger);
  EXPECT_NE(unloadable.ZelopFile(path, RebuildOptions{}), 0);
  EXPECT_EQ(ReadBytes(path), broken);
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"error"});

  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
  EXPECT_TRUE(temp.List().empty());
}

// Permission bits and links are POSIX fixtures; the read-only attribute and
// the attribute bits on Windows are tested with the platform's own calls.
#ifndef _WIN32
TEST(ZelopFileTest, RespectsPermissionsAndLinks) {
  ScratchFolder folder;
  ScriptedMessenger messenger;
  const Bytes input = StaleInput(PictureLike(16, 0), 0);
  const std::string path = folder.File("t.ace");

  // A texture its owner may not write is refused, even for root.
  WriteBytes(path, input);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  AceFile readOnly(messenger);
  try {
    readOnly.ZelopFile(path, RebuildOptions{false, false});
    ADD_FAILURE() << "a read-only texture was replaced";
  } catch (const FileError& error) {
    EXPECT_EQ(error.path(), path);
    EXPECT_FALSE(error.reason().empty());
  }
  EXPECT_EQ(ReadBytes(path), input);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});

  // Permission bits survive the replacement.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  AceFile texture(messenger);
  ASSERT_EQ(texture.ZelopFile(path, RebuildOptions{false, false}), 0);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // Through a link: the target is rebuilt and the link stays a link.
  WriteBytes(path, input);
  const std::string link = folder.File("link.ace");
  ASSERT_EQ(::symlink("t.ace", link.c_str()), 0);
  AceFile linked(messenger);
  ASSERT_EQ(linked.ZelopFile(link, RebuildOptions{false, false}), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(path), ExpectedOutput(PictureLike(16, 0), 0));
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"link.ace", "t.ace"}));
}
#endif

TEST(WriteFileTest, CreatesOnlyNewFiles) {
  ScratchFolder folder;
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  texture.SetTopLevel(PictureLike(4, 0), 0);
  texture.WriteFile(folder.File("new.ace"));
  EXPECT_EQ(ReadBytes(folder.File("new.ace")).size(), 307u);
  EXPECT_THROW(texture.WriteFile(folder.File("new.ace")), FileError);
#ifndef _WIN32
  // A link planted at the name is never written through.
  ASSERT_EQ(::symlink(folder.File("victim").c_str(), folder.File("planted.ace").c_str()), 0);
  EXPECT_THROW(texture.WriteFile(folder.File("planted.ace")), FileError);
  EXPECT_FALSE(std::filesystem::exists(folder.File("victim")));
#endif
}

}  // namespace
}  // namespace dideroz
