// The batch mode's compressor choice and memory budget over trees built by
// the test.
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/batch_mode.h"
#include "core/ace_file.h"
#include "support/test_support.h"
#include "support/texture_files.h"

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
  for (std::size_t at; !root.empty() && (at = result.out.find(root)) != std::string::npos;) {
    result.out.replace(at, root.size(), "{root}");
  }
  result.err = err.str();
  return result;
}

std::map<std::string, Bytes> Snapshot(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path().string());
  }
  return files;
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
  const std::map<std::string, Bytes> expected = Snapshot(folder.File("one"));
  for (const char* budget : {"--memory=4M", "--memory=1"}) {
    SCOPED_TRACE(budget);
    const std::string root = folder.File(std::string("tree") + budget);
    PlantTree(root);
    const RunResult run = Batch({"-r", "-j", "8", budget, root}, root);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, one.out);
    EXPECT_TRUE(Snapshot(root) == expected);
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
      EXPECT_NE(run.out.find(same ? ": already current" : ": zelopped!"), std::string::npos) << run.out;
      EXPECT_TRUE(ReadBytes(path) == written[reader]);
      // The check compares the texture, not the stream.
      EXPECT_NE(Batch({"-n", path}).out.find("mips current"), std::string::npos);
    }
  }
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
