/*
 * Checks that a key depends on the bytes and on the compressor it is asked for, and that saved
 * entries survive another instance's save to the same path. The second test lets two instances
 * overlap, then reads the file back through fresh ones.
 */
#include "core/verified_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VerifiedStreamsTest, KeysTellBytesAndCompressorsApart) {
  const Bytes a = {1, 2, 3, 4};
  const Bytes b = {1, 2, 3, 5};
  EXPECT_EQ(DigestKey(a, Compressor::Zlib), DigestKey(a, Compressor::Zlib));
  EXPECT_NE(DigestKey(a, Compressor::Zlib), DigestKey(b, Compressor::Zlib));
  EXPECT_NE(DigestKey(a, Compressor::Zlib), DigestKey(a, Compressor::Fast));
  EXPECT_NE(DigestKey(a, Compressor::Fast), DigestKey(a, Compressor::Small));
  // A zero byte at the end must change the key too: the length counts.
  EXPECT_NE(DigestKey(a, Compressor::Zlib), DigestKey(Bytes{1, 2, 3, 4, 0}, Compressor::Zlib));
  // Piece by piece as at once.
  FileDigest digest;
  digest.Add(std::span<const std::uint8_t>(a).first(1));
  digest.Add(std::span<const std::uint8_t>(a).subspan(1));
  EXPECT_EQ(digest.Key(Compressor::Small), DigestKey(a, Compressor::Small));
}

TEST(VerifiedStreamsTest, SavedEntriesComeBackMergedWithAnotherRuns) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("cache/dideroz/verified-streams");
  {
    VerifiedStreams first(path);
    EXPECT_FALSE(first.Has("x"));
    first.Add("x");
    VerifiedStreams second(path);  // started before the first saved
    second.Add("y");
    first.Save();
    // This instance was never given "x", so "x" lasts only if saving merges with what the file
    // holds by now.
    second.Save();
  }
  VerifiedStreams after(path);
  EXPECT_TRUE(after.Has("x"));
  EXPECT_TRUE(after.Has("y"));
  EXPECT_FALSE(after.Has("z"));

  // A file of another kind, or a line cut off, gives nothing.
  const std::string text = "dideroz verified streams 1\nkept\ncut";
  testing::WriteBytes(path, Bytes(text.begin(), text.end()));
  const VerifiedStreams cut(path);
  EXPECT_TRUE(cut.Has("kept"));
  EXPECT_FALSE(cut.Has("cut"));
  // A whole line, but with no header before it, so it must not count as an entry.
  testing::WriteBytes(path, Bytes{'x', '\n'});
  EXPECT_FALSE(VerifiedStreams(path).Has("x"));
}

}  // namespace
}  // namespace dideroz
