/*
 * Tests the path from a texture file to the bitmaps handed to the mip viewer: the text, folder and
 * scaling helpers on small tables and arrays, then ShowMipViewer as a whole. The whole runs write
 * a texture with the fixture, pass in a scripted messenger and an opener that records its
 * arguments, and read the bitmaps back from disk. No real window opens. Texture must run before
 * ExpectedAlpha, since the levels it stores are the reference for the comparison.
 */
#include "viewer/viewer_pipeline.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/bmp_reader.h"
#include "core/platform.h"
#include "viewer/temp_entries.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::pair<std::string, std::string>>;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::WriteBytes;

// ---------------------------------------------------------------- ReplaceAll

TEST(ReplaceAllTest, ReplacesLeftToRightWithoutRescanning) {
  struct Row {
    std::string source, find, replacement, expected;
  };
  const std::vector<Row> rows = {
      {"c:%x%\\a%x%", "%x%", "Y", "c:Y\\aY"},
      {"aaa", "a", "aa", "aaaaaa"},           // replaced text is not searched again
      {"aaaa", "aa", "b", "bb"},              // matches do not overlap
      {"%SystemRoot%", "%systemroot%", "R", "%SystemRoot%"},  // case-sensitive
      {"abc", "x", "y", "abc"},
      {"", "x", "y", ""},
      {"abc", "", "y", "abc"},                // an empty text to find changes nothing
      {"abcabc", "abc", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReplaceAll(row.source, row.find, row.replacement), row.expected)
        << row.source << " / " << row.find;
  }
}

// ------------------------------------------------------------- the folder

TEST(BitmapFolderTest, FollowsTheEnvironmentRules) {
  struct Row {
    const char* what;
    Entries entries;
    std::optional<std::string> systemRoot;
    std::string expected;
  };
  const std::string fallback = "/fallback";
  // Entries are tried in list order, and the first one named TEMP, Temp or temp decides even when
  // its value is empty, so that row yields the fallback and not /later. A value ends at its next
  // equals sign: /a=b=c gives /a. The marker matches in any case, unlike a search with ReplaceAll,
  // and stays as written when the system root is unknown.
  const std::vector<Row> rows = {
      {"TEMP", {{"PATH", "/bin"}, {"TEMP", "/upper"}, {"temp", "/lower"}}, {}, "/upper"},
      {"Temp first", {{"Temp", "/mixed"}, {"TEMP", "/upper"}}, {}, "/mixed"},
      {"temp first", {{"HOME", "/h"}, {"temp", "/lower"}, {"Temp", "/mixed"}}, {}, "/lower"},
      {"other names", {{"TMP", "/a"}, {"TEMPDIR", "/b"}, {"MYTEMP", "/c"}}, {}, fallback},
      {"value with =", {{"TEMP", "/a=b=c"}}, {}, "/a"},
      {"no entry", {}, {}, fallback},
      {"empty value", {{"TEMP", ""}, {"temp", "/later"}}, {}, fallback},
      {"trailing separator", {{"TEMP", "/Tmp/Dir/"}}, {}, "/Tmp/Dir/"},
      {"%systemroot%", {{"TEMP", "%SystemRoot%/Temp"}}, std::string("/Win"), "/Win/Temp"},
      {"twice, any case", {{"TEMP", "/A/%systemroot%/%SYSTEMROOT%"}}, std::string("r"), "/A/r/r"},
      {"%systemroot% unknown", {{"TEMP", "%SystemRoot%/Temp"}}, {}, "%SystemRoot%/Temp"},
      {"no marker keeps case", {{"TEMP", "/Home/Me"}}, std::string("/Win"), "/Home/Me"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BitmapFolder(row.entries, row.systemRoot, fallback), row.expected) << row.what;
  }
}

// The separator is added unconditionally, so the folder /t/ keeps its slash and still gets a
// separator before gbx3.bmp.
TEST(BitmapFolderTest, NamesAreFolderSeparatorGbxLevelBmp) {
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(BitmapPath("/t", 0), "/t" + sep + "gbx0.bmp");
  EXPECT_EQ(BitmapPath("/t", 10), "/t" + sep + "gbx10.bmp");
  EXPECT_EQ(BitmapPath("/t/", 3), "/t/" + sep + "gbx3.bmp");
}

// --------------------------------------------------------- ScaleAlphaView

PixelArray Alphas(std::int32_t side, std::int32_t channels, std::uint8_t first) {
  PixelArray level(side, side, channels);
  for (std::int32_t r = 0; r < side; ++r) {
    for (std::int32_t c = 0; c < side; ++c) {
      for (std::int32_t k = 0; k < channels; ++k) level.at(r, c, k) = 1;  // never copied
      // Numbering the pixels row by row gives each a different alpha at these small sides, so a
      // block copied from the wrong place shows up: with side 4 and first 10, pixel (2, 1) holds
      // 10 + 2 * 4 + 1 = 19.
      if (channels > 3) level.at(r, c, 3) = static_cast<std::uint8_t>(first + r * side + c);
    }
  }
  return level;
}

TEST(ScaleAlphaViewTest, RepeatsEachAlphaAsAUniformBlock) {
  for (std::int32_t side : {8, 4, 2, 1}) {
    SCOPED_TRACE(side);
    const PixelArray level = Alphas(side, 4, 10);
    std::int32_t S = 8;
    const PixelArray view = ScaleAlphaView(level, S);
    ASSERT_EQ(view.rows(), 8);
    ASSERT_EQ(view.columns(), 8);
    ASSERT_EQ(view.channels(), 4);
    // For side 4 the factor is 2, so view pixel (5, 2) must show the alpha of level pixel (2, 1).
    const std::int32_t factor = 8 / side;
    for (std::int32_t r = 0; r < 8; ++r) {
      for (std::int32_t c = 0; c < 8; ++c) {
        const std::uint8_t alpha = level.at(r / factor, c / factor, 3);
        EXPECT_EQ(view.at(r, c, 0), alpha);
        EXPECT_EQ(view.at(r, c, 1), alpha);
        EXPECT_EQ(view.at(r, c, 2), alpha);
        EXPECT_EQ(view.at(r, c, 3), 0);
      }
    }
  }
}

// S works both ways: zero asks for the level's own size, and the call writes that size back, here
// 4. At factor 1, pixel (3, 2) keeps its value 3 * 4 + 2 = 14.
TEST(ScaleAlphaViewTest, ZeroSizeTakesTheRowCount) {
  std::int32_t S = 0;
  const PixelArray view = ScaleAlphaView(Alphas(4, 4, 0), S);
  EXPECT_EQ(S, 4);
  EXPECT_EQ(view.rows(), 4);
  EXPECT_EQ(view.at(3, 2, 1), 14);
}

TEST(ScaleAlphaViewTest, OddShapesStayInsideBothArrays) {
  // A side that S does not divide (factor 3 for 3 rows in 8), a level larger
  // than S (factor 0 would never advance) and a level without alpha.
  std::int32_t S = 8;
  // 8 / 3 rounds to 3, so view pixel (7, 7) reads level pixel (2, 2), which is 50 + 2 * 3 + 2 =
  // 58. Three blocks of 3 would reach 9, so the last one is cut at the view's edge.
  const PixelArray three = ScaleAlphaView(Alphas(3, 4, 50), S);
  EXPECT_EQ(three.at(7, 7, 0), 58);  // the level's last pixel
  EXPECT_EQ(three.at(0, 0, 0), 50);
  // 10 / 4 = 2.5 is a tie and goes to the even factor 2, not 3; the last
  // blocks take the level's last row and column.
  S = 10;
  const PixelArray tie = ScaleAlphaView(Alphas(4, 4, 0), S);
  // Factor 2 puts (2, 2) on level pixel (1, 1), value 5; factor 3 would still read (0, 0). Pixel
  // (9, 9) would fall on row 4, past the last row 3, so the index must be held at the edge: 3 * 4
  // + 3 = 15.
  EXPECT_EQ(tie.at(2, 2, 0), 5);
  EXPECT_EQ(tie.at(9, 9, 0), 15);
  S = 2;
  // 2 / 8 rounds to 0, yet the view must act as if the factor were 1: (1, 1) reads level pixel (1,
  // 1), which is 1 * 8 + 1 = 9.
  const PixelArray shrunk = ScaleAlphaView(Alphas(8, 4, 0), S);
  EXPECT_EQ(shrunk.at(1, 1, 0), 9);
  // S is assigned again before each call because the call can change it. Without alpha, or with an
  // empty level, the view still has the requested size and equals a newly constructed array with
  // the level's channel count.
  S = 4;
  EXPECT_EQ(ScaleAlphaView(Alphas(2, 3, 0), S), PixelArray(4, 4, 3));
  S = 4;
  EXPECT_EQ(ScaleAlphaView(PixelArray(), S), PixelArray(4, 4, 0));
}

// ----------------------------------------------------------- the pipeline

struct Opened {
  // Adds up over several runs, while the other two fields hold the latest opening. Zero shows that
  // no window was asked for.
  int calls = 0;
  std::vector<std::string> bitmaps;
  std::string caption;
};

// The opener holds a reference, so the record must outlive it.
ViewerOpener Catch(Opened& opened) {
  return [&opened](const std::vector<std::string>& bitmaps, const std::string& caption) {
    ++opened.calls;
    opened.bitmaps = bitmaps;
    opened.caption = caption;
  };
}

// Textures and bitmaps live in separate folders, so a listing of bitmaps_ contains no texture.
// levels_ belongs to the latest Texture call; a second texture in one test replaces the reference
// for the first.
class PipelineTest : public ::testing::Test {
 protected:
  // A texture of `side` with its levels; returns its path.
  std::string Texture(std::int32_t side, std::int16_t alphaType, const std::string& name) {
    levels_ = testing::IndependentChain(testing::PictureLike(side, alphaType, 3));
    const std::string path = work_.File(name);
    WriteBytes(path, testing::BuildPlainAce(levels_, alphaType));
    return path;
  }

  // The alpha the loader gives level m at (r, c): mask bits are set above 127.
  std::uint8_t ExpectedAlpha(std::size_t m, std::int32_t r, std::int32_t c,
                             std::int16_t alphaType) const {
    const std::uint8_t stored = levels_[m].at(r, c, 3);
    // A mask keeps one bit per pixel, so a stored 127 comes back as 0 and 128 as 255.
    if (alphaType == 1) return stored > 127 ? 255 : 0;
    return stored;
  }

  std::vector<std::string> ExpectedList(std::size_t count) const {
    std::vector<std::string> list;
    for (std::size_t m = 0; m < count; ++m) {
      list.push_back(BitmapPath(bitmaps_.path(), static_cast<std::int32_t>(m)));
    }
    return list;
  }

  ScratchFolder work_;
  ScratchFolder bitmaps_;
  std::vector<PixelArray> levels_;
};

TEST_F(PipelineTest, EveryLevelBecomesAGreyBitmapTheSizeOfTheTop) {
  for (std::int16_t alphaType : {std::int16_t{1}, std::int16_t{8}}) {
    SCOPED_TRACE(alphaType);
    const std::string path = Texture(256, alphaType, std::to_string(alphaType) + ".ace");
    ScriptedMessenger messenger;
    Opened opened;
    // Both passes share one bitmap folder, so the second also covers writing over the nine files
    // of the first.
    ShowMipViewer(path, messenger, Catch(opened), bitmaps_.path());

    EXPECT_TRUE(messenger.shown().empty());
    ASSERT_EQ(opened.calls, 1);
    EXPECT_EQ(opened.caption, path);
    // Halving 256 down to 1 gives 9 levels. A wrong count must stop the test here, since the loop
    // below indexes the list up to 8.
    ASSERT_EQ(opened.bitmaps, ExpectedList(9));

    std::set<std::uint8_t> values;
    for (std::size_t m = 0; m < 9; ++m) {
      SCOPED_TRACE(m);
      const auto picture = testing::ReadBmp24(ReadBytes(opened.bitmaps[m]));
      ASSERT_TRUE(picture.has_value());
      ASSERT_EQ(picture->width, 256);
      ASSERT_EQ(picture->height, 256);
      // Level m's pixel (r, c) covers the block of side 2^m at (r, c) x 2^m.
      for (std::int32_t r = 0; r < 256; ++r) {
        for (std::int32_t c = 0; c < 256; ++c) {
          // At m = 3, bitmap pixel (20, 9) comes from level pixel (2, 1).
          const std::uint8_t alpha = ExpectedAlpha(m, r >> m, c >> m, alphaType);
          for (std::int32_t k = 0; k < 3; ++k) {
            ASSERT_EQ(picture->at(r, c, k), alpha) << r << "," << c << "," << k;
          }
          values.insert(alpha);
        }
      }
    }
    if (alphaType == 1) {
      EXPECT_EQ(values, (std::set<std::uint8_t>{0, 255}));
    } else {
      EXPECT_GT(values.size(), 2u);  // greys, not only black and white
    }
    // The 1 x 1 level fills its whole bitmap with one value.
    const auto last = testing::ReadBmp24(ReadBytes(opened.bitmaps[8]));
    EXPECT_EQ(std::set<std::uint8_t>(last->rgb.begin(), last->rgb.end()).size(), 1u);
  }
}

TEST_F(PipelineTest, ATextureWithoutAlphaOnlyGetsTheMessage) {
  const std::string path = Texture(64, 0, "plain.ace");
  ScriptedMessenger messenger;
  Opened opened;
  ShowMipViewer(path, messenger, Catch(opened), bitmaps_.path());
  ASSERT_EQ(messenger.shown().size(), 1u);
  EXPECT_EQ(messenger.shown()[0].text, "This file does not have an alpha channel.");
  EXPECT_EQ(messenger.shown()[0].icon, Icon::Information);
  EXPECT_EQ(messenger.shown()[0].buttons, Buttons::Ok);
  EXPECT_EQ(opened.calls, 0);
  EXPECT_TRUE(bitmaps_.List().empty());
}

// The texture is written as 16 x 16 and its height is then changed on disk, so the loader refuses
// it. The run does not end at that refusal: the alpha message follows, and the opener is not
// called.
TEST_F(PipelineTest, AFileThatChangedAfterTheProbeGetsTheLoaderMessageThenTheAlphaOne) {
  const std::string path = Texture(16, 8, "changed.ace");
  Bytes bytes = ReadBytes(path);
  bytes[28] = 8;  // height no longer equals width
  WriteBytes(path, bytes);
  ScriptedMessenger messenger;
  Opened opened;
  ShowMipViewer(path, messenger, Catch(opened), bitmaps_.path());
  EXPECT_EQ(messenger.Texts(), (std::vector<std::string>{"this file cannot be processed.",
                                                         "This file does not have an alpha channel."}));
  EXPECT_EQ(opened.calls, 0);
}

TEST_F(PipelineTest, ASecondSmallerTextureLeavesTheHigherBitmapsButListsOnlyItsOwn) {
  ScriptedMessenger messenger;
  Opened opened;
  ShowMipViewer(Texture(256, 1, "big.ace"), messenger, Catch(opened), bitmaps_.path());
  // Taken before the second run, which writes the same name again.
  const Bytes oldTop = ReadBytes(BitmapPath(bitmaps_.path(), 0));
  ShowMipViewer(Texture(64, 8, "small.ace"), messenger, Catch(opened), bitmaps_.path());
  EXPECT_EQ(opened.calls, 2);
  EXPECT_EQ(opened.bitmaps, ExpectedList(7));
  EXPECT_EQ(bitmaps_.List().size(), 9u);  // gbx7 and gbx8 of the first call stay
  const auto top = testing::ReadBmp24(ReadBytes(BitmapPath(bitmaps_.path(), 0)));
  EXPECT_EQ(top->width, 64);
  EXPECT_NE(ReadBytes(BitmapPath(bitmaps_.path(), 0)), oldTop);
  EXPECT_TRUE(messenger.shown().empty());
}

// Writing through the link would change the text file it points to. Both ends are checked: the
// target keeps its four bytes, and the bitmap name is no longer a link.
TEST_F(PipelineTest, ALinkPlantedAtABitmapNameIsReplacedNotFollowed) {
  const std::string victim = work_.File("victim.txt");
  WriteBytes(victim, Bytes{'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(victim, BitmapPath(bitmaps_.path(), 0));
  ScriptedMessenger messenger;
  Opened opened;
  ShowMipViewer(Texture(8, 1, "t.ace"), messenger, Catch(opened), bitmaps_.path());
  EXPECT_EQ(ReadBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::is_symlink(BitmapPath(bitmaps_.path(), 0)));
  EXPECT_EQ(opened.calls, 1);
}

TEST_F(PipelineTest, AFolderThatCannotBeWrittenIsReportedAndOpensNoWindow) {
  const std::string missing = bitmaps_.File("not-there");
  ScriptedMessenger messenger;
  Opened opened;
  ShowMipViewer(Texture(8, 8, "t.ace"), messenger, Catch(opened), missing);
  ASSERT_EQ(messenger.shown().size(), 1u);
  EXPECT_EQ(messenger.shown()[0].icon, Icon::Critical);
  EXPECT_NE(messenger.shown()[0].text.find("not-there"), std::string::npos);
  EXPECT_EQ(opened.calls, 0);
}

TEST_F(PipelineTest, AMissingTextureIsReportedAndOpensNoWindow) {
  ScriptedMessenger messenger;
  Opened opened;
  ShowMipViewer(work_.File("gone.ace"), messenger, Catch(opened), bitmaps_.path());
  ASSERT_EQ(messenger.shown().size(), 1u);
  EXPECT_NE(messenger.shown()[0].text.find("gone.ace"), std::string::npos);
  EXPECT_EQ(opened.calls, 0);
}

// These calls leave out the folder argument, so the pipeline picks the folder itself. Order
// matters: the first half needs an environment without a TEMP entry, so TEMP is set after it. A
// side of 4 has levels 4, 2 and 1, hence three bitmaps.
TEST_F(PipelineTest, TheProcessTempEntryOrTheTemporaryFolderHoldsTheBitmaps) {
  testing::TempEntriesSetAside aside;
  const std::string path = Texture(4, 1, "t.ace");
  ScriptedMessenger messenger;
  Opened opened;

  {
    testing::PrivateTempDir tmp;  // no TEMP entry: the temporary folder
    ShowMipViewer(path, messenger, Catch(opened));
    EXPECT_EQ(opened.bitmaps.front(), BitmapPath(tmp.path(), 0));
    EXPECT_EQ(tmp.List(), (std::vector<std::string>{"gbx0.bmp", "gbx1.bmp", "gbx2.bmp"}));
  }
  setenv("TEMP", bitmaps_.path().c_str(), 1);
  ShowMipViewer(path, messenger, Catch(opened));
  EXPECT_EQ(opened.bitmaps, ExpectedList(3));
  EXPECT_EQ(bitmaps_.List().size(), 3u);
  EXPECT_TRUE(messenger.shown().empty());
}

}  // namespace
}  // namespace dideroz
