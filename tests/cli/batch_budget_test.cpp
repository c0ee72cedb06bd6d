// The batch mode's compressor choice and memory budget over trees built by
// the test.
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "cli/batch_mode.h"
#include "core/ace_file.h"
#include "core/coding.h"
#include "core/verified_streams.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "support/tree_snapshot.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct RunResult {
  int status = -1;
  std::string out;  // the elapsed time and `root` left out
  std::string err;
};

RunResult Batch(const std::vector<std::string>& arguments, const std::string& root = "") {
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  result.status = RunBatchCommandLine(arguments, BatchStreams{out, err, false});
  static const std::regex seconds(" in [0-9]+\\.[0-9]+ s\n");
  result.out = std::regex_replace(out.str(), seconds, " in * s\n");
  result.out = ReplacedAll(result.out, root, "{root}");
  result.err = err.str();
  return result;
}

// Large and small textures, plain and compressed, in two folders.
void PlantTree(const std::string& root) {
  fs::create_directories(root + "/a/b");
  const Texture kinds[] = {Texture::Alpha256, Texture::Colour, Texture::Mask, Texture::ColourCompressed,
                           Texture::Alpha};
  for (int i = 0; i < 15; ++i) {
    const std::string folder = root + (i % 2 == 0 ? "/a/" : "/a/b/");
    MakeTexture(folder + "t" + std::to_string(i) + ".ace", kinds[i % 5]);
  }
}

// Under a budget that holds one large texture at most, and one that holds
// none beside another file, the lines and every rebuilt file are those of
// one worker without a budget.
TEST(BatchBudgetTest, EveryBudgetGivesTheSameLinesAndFiles) {
  ScratchFolder folder;
  PlantTree(folder.File("one"));
  const RunResult one = Batch({"-r", "-j", "1", "--memory=1T", folder.File("one")}, folder.File("one"));
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  const std::map<std::string, Bytes> expected = Snapshot(folder.File("one"), Entries::RegularFiles);
  for (const char* budget : {"--memory=4M", "--memory=1"}) {
    SCOPED_TRACE(budget);
    const std::string root = folder.File(std::string("tree") + budget);
    PlantTree(root);
    const RunResult run = Batch({"-r", "-j", "8", budget, root}, root);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, one.out);
    EXPECT_TRUE(Snapshot(root, Entries::RegularFiles) == expected);
  }
}

// A texture written with one compressor is current for that compressor
// alone: another rewrites it with its own bytes. Every one reads the others'.
TEST(BatchBudgetTest, ATextureIsCurrentForTheCompressorThatWroteIt) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  std::map<std::string, Bytes> written;
  for (const char* compressor : {"zlib", "fast", "small"}) {
    fs::remove(path);
    MakeTexture(path, Texture::Alpha256);
    ASSERT_EQ(Batch({std::string("--compressor=") + compressor, path}).status, 0);
    written[compressor] = ReadBytes(path);
    ASSERT_TRUE(IsContainerSignature(written[compressor]));
  }
  EXPECT_FALSE(written["fast"] == written["zlib"]);
  EXPECT_LT(written["small"].size(), written["zlib"].size());
  for (const char* writer : {"zlib", "fast", "small"}) {
    for (const char* reader : {"zlib", "fast", "small"}) {
      SCOPED_TRACE(std::string(writer) + " then " + reader);
      WriteBytes(path + ".new", written[writer]);
      fs::rename(path + ".new", path);
      const RunResult run = Batch({std::string("--compressor=") + reader, path});
      EXPECT_EQ(run.status, 0);
      const bool same = std::string(writer) == reader;
      EXPECT_NE(run.out.find(same ? ")  already current" : ")  rebuilt"), std::string::npos) << run.out;
      EXPECT_TRUE(ReadBytes(path) == written[reader]);
      // The check compares the texture, not the stream.
      EXPECT_NE(Batch({"-n", path}).out.find("mips current"), std::string::npos);
    }
  }
}

// `plain` in a container whose stream zlib makes at level 1: not the bytes
// any compressor of the program writes.
Bytes LevelOneContainer(const Bytes& plain) {
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  Bytes container(16 + length);
  PutTextAt(container, 0, kContainerSignature);
  PutInt32At(container, kOffsetPayloadSize, static_cast<std::int32_t>(plain.size() - 16));
  PutTextAt(container, 12, kContainerFiller);
  EXPECT_EQ(compress2(container.data() + 16, &length, plain.data() + 16, static_cast<uLong>(plain.size() - 16), 1),
            Z_OK);
  container.resize(16 + length);
  return container;
}

void Vouch(const Bytes& container, Compressor compressor) {
  VerifiedStreams record(VerifiedStreams::DefaultPath());
  record.Add(DigestKey(container, compressor));
  record.Save();
}

// A container that the record knows as what the compressor wrote of its
// texture is current once its texture is, without compressing it again;
// the record never makes a stale texture current, and speaks for its own
// compressor alone.
TEST(BatchBudgetTest, TheRecordOfWrittenContainersSparesTheCompression) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  MakeTexture(path, Texture::Alpha256);
  ASSERT_EQ(Batch({"-q", path}).status, 0);
  const Bytes written = ReadBytes(path);
  EXPECT_TRUE(VerifiedStreams(VerifiedStreams::DefaultPath()).Has(DigestKey(written, Compressor::Zlib)));
  const Bytes current = Uncontainerize(written);

  // Bytes that a compression would find different, vouched for: kept.
  const Bytes other = LevelOneContainer(current);
  Vouch(other, Compressor::Zlib);
  WriteBytes(path + ".new", other);
  fs::rename(path + ".new", path);
  RunResult run = Batch({path});
  EXPECT_NE(run.out.find(")  already current"), std::string::npos) << run.out;
  EXPECT_TRUE(ReadBytes(path) == other);

  // The same vouch does not hold for another compressor.
  run = Batch({"--compressor=fast", path});
  EXPECT_NE(run.out.find(")  rebuilt"), std::string::npos) << run.out;
  EXPECT_TRUE(Uncontainerize(ReadBytes(path)) == current);

  // A stale texture in vouched-for bytes is rebuilt.
  Bytes stale = current;
  stale[stale.size() - 1] ^= 0x10;  // the 1 x 1 level
  const Bytes staleContainer = LevelOneContainer(stale);
  Vouch(staleContainer, Compressor::Zlib);
  WriteBytes(path + ".new", staleContainer);
  fs::rename(path + ".new", path);
  run = Batch({path});
  EXPECT_NE(run.out.find(")  rebuilt"), std::string::npos) << run.out;
  EXPECT_TRUE(ReadBytes(path) == written);
}

// A plain texture is current only when the file holds the rebuild and
// nothing more: bytes behind its last level make it another file.
TEST(BatchBudgetTest, APlainTextureWithBytesBehindItIsWrittenAgain) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  MakeTexture(path, Texture::Alpha256);
  ASSERT_EQ(Batch({"-u", path}).status, 0);
  const Bytes rebuilt = ReadBytes(path);
  EXPECT_NE(Batch({"-u", path}).out.find("  already current\n"), std::string::npos);
  Bytes longer = rebuilt;
  longer.insert(longer.end(), {7, 7, 7});
  WriteBytes(path + ".new", longer);
  fs::rename(path + ".new", path);
  const RunResult run = Batch({"-u", path});
  EXPECT_NE(run.out.find("  rebuilt\n"), std::string::npos) << run.out;
  EXPECT_TRUE(ReadBytes(path) == rebuilt);
}

TEST(BatchBudgetTest, BadValuesAreUsageErrors) {
  for (const char* argument : {"--compressor=gzip", "--compressor=", "--memory=lots", "--memory=0"}) {
    SCOPED_TRACE(argument);
    const RunResult run = Batch({argument, "x.ace"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("Try 'dideroz --help'"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace dideroz::testing
