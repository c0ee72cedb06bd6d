/*
 * Checks the bytes AceFile writes at their offsets, without going back through its loader.
 * Textures come in through SetTopLevel; BuildPlainFile returns the plain file in memory, ZelopFile
 * rewrites a file in place and WriteFile creates one on disk. Rows are found through the row
 * table, which has one 4-byte entry per row, largest level first. Entries count from byte 16 of
 * the file, so 16 has to be added to reach a row.
 */
#include "core/ace_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/file_error.h"
#include "support/test_support.h"

#include "ace_file_fixtures.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::PictureLike;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::WriteBytes;
using testing::ExpectedOutput;
using testing::Int32At;
using testing::ReducedValue;

TEST(WriterTest, MaskAndAlphaBitsFollowTheThreshold) {
  struct Row {
    const char* name;
    std::int16_t alphaType;
    bool convert;
    std::array<std::uint8_t, 4> channel3;  // 2 x 2 top level
    std::uint8_t topMask;                  // row 0's mask byte
    std::uint8_t bottomMask;               // the 1 x 1 level's mask byte
  };
  // Mask bits run from the high end and are set from 128 up, so 127, 128 gives 0x40. The 1 x 1
  // level goes by the mean of all four values: (255 + 255) / 4 = 127.5 still sets its bit, 255 / 4
  // = 63.75 does not.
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
    // Conversion turns an 8-bit alpha texture into a mask one, so the format value, table offset
    // and row lengths below follow the output, not the type set on the source.
    const bool alpha = row.alphaType == 8 && !row.convert;
    EXPECT_EQ(Int32At(out, 32), alpha ? 17 : 16);
    const std::size_t table = alpha ? 248 : 232;
    const std::size_t topRow = static_cast<std::size_t>(Int32At(out, table)) + 16;
    EXPECT_EQ(out[topRow + 6], row.topMask);
    // The 2 x 2 level takes table entries 0 and 1, so the 1 x 1 row is entry 2, which lies 8 bytes
    // into the table.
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
  // Side 4 without alpha: levels 4, 2 and 1 have 7 rows, so the rows start at 216 + 28 = 244 and
  // the first entry is 244 - 16 = 228. Rows of 12, 6 and 3 bytes end the file at 244 + 48 + 12 + 3
  // = 307. At side 1024 with 8-bit alpha a row is 3072 + 128 + 1024 = 4224 bytes.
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
    // A wrong length stops the test before the fixed offsets below are read from the buffer.
    ASSERT_EQ(out.size(), row.length);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 16), "SIMISA@@@@@@@@@@");
    EXPECT_EQ(Int32At(out, 16), 1);
    EXPECT_EQ(Int32At(out, 20), 5);
    EXPECT_EQ(Int32At(out, 24), row.side);
    EXPECT_EQ(Int32At(out, 28), row.side);
    EXPECT_EQ(Int32At(out, 40), 0);
    EXPECT_EQ(std::string(out.begin() + 44, out.begin() + 60), std::string("Unknown") + std::string(9, '\0'));
    EXPECT_EQ(std::string(out.begin() + 60, out.begin() + 87), "----Zelopped by DiderOz----");
    // The text before this is 27 bytes long and ends at 60 + 27 = 87; the space behind it has to
    // be zero up to 168.
    EXPECT_TRUE(std::all_of(out.begin() + 87, out.begin() + 168, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(Int32At(out, row.table), row.firstEntry);
    EXPECT_EQ(row.table + 4 * row.rows, row.firstRow);
    for (std::size_t i = 0; i < row.leadingEntries.size(); ++i) {
      EXPECT_EQ(Int32At(out, row.table + 4 * i), row.leadingEntries[i]) << i;
    }
    // The last entry plus 16 plus the last row's length is the file's end.
    const std::int32_t lastEntry = Int32At(out, row.table + 4 * (row.rows - 1));
    // Even a single column needs a whole mask byte: 3 colour bytes alone, 4 with the mask, 5 with
    // mask and alpha.
    const std::size_t lastRowLength = row.alphaType == 0 ? 3u : row.alphaType == 1 ? 4u : 5u;
    EXPECT_EQ(static_cast<std::size_t>(lastEntry) + 16 + lastRowLength, out.size());
  }
}

TEST(WriteFileTest, CreatesOnlyNewFiles) {
  ScratchFolder folder;
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  texture.SetTopLevel(PictureLike(4, 0), 0);
  texture.WriteFile(folder.File("new.ace"));
  EXPECT_EQ(ReadBytes(folder.File("new.ace")).size(), 307u);
  // A name already taken is an error for WriteFile, not a file to overwrite.
  EXPECT_THROW(texture.WriteFile(folder.File("new.ace")), FileError);
#ifndef _WIN32
  // A link planted at the name is never written through.
  ASSERT_EQ(::symlink(folder.File("victim").c_str(), folder.File("planted.ace").c_str()), 0);
  // The link's target does not exist, so an open that followed the link would create it; its
  // absence afterwards shows that nothing did.
  EXPECT_THROW(texture.WriteFile(folder.File("planted.ace")), FileError);
  EXPECT_FALSE(std::filesystem::exists(folder.File("victim")));
#endif
}

}  // namespace
}  // namespace dideroz
