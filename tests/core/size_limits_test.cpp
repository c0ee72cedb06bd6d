// The sizes the program supports and the inputs that lie about theirs:
// every size the probe accepts comes back from a rebuild as a file the probe
// accepts again, sides beyond the supported range are refused, and nothing
// is read or allocated beyond what the largest supported texture needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/probe.h"
#include "core/rebuild.h"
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

}  // namespace
}  // namespace dideroz
