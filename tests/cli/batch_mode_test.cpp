// Whole batch runs over a tree of textures built by the test: what each
// combination of options prints, the exit status, and what becomes of every
// file.
#include "cli/batch_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "cli/json_text.h"
#include "cli/shell_quote.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "support/tree_snapshot.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;

// The descriptions of the tree's textures.
constexpr const char* kColour = "24-bit, no alpha";
constexpr const char* kColourCompressed = "24-bit, no alpha (compressed)";
constexpr const char* kMask = "24-bit, trans";
constexpr const char* kAlpha = "24-bit, 8-bit alpha";
constexpr const char* kDxt1 = "DXT1, opaque";

constexpr const char* kStale = "stale mips";
constexpr const char* kCurrent = "mips current";
constexpr const char* kDxtRefused = "refused: DXT1: its lower levels are rebuilt only with --dxt1";
constexpr const char* kNotATexture = "refused: not a texture (no \"SIMISA@\" signature)";
constexpr const char* kZelopped = "rebuilt";
constexpr const char* kFailed = "failed: ";
constexpr const char* kAlreadyCurrent = "already current";

// One line of the run: the texture's path, its description and the verdict.
std::string Line(const std::string& path, const std::string& description, const std::string& verdict) {
  return path + "  " + description + "  " + verdict + "\n";
}

// The elapsed time is the one thing that differs between two runs; the
// sizes, which depend on the compressor, are checked on their own.
std::string WithoutSeconds(const std::string& text) {
  static const std::regex seconds(" in [0-9]+\\.[0-9]+ s\n");
  static const std::regex jsonSeconds("\"elapsed_seconds\":[0-9]+\\.[0-9]+");
  static const std::regex sizes("; [0-9]+ bytes before, [0-9]+ after \\([-+]?[0-9]+\\)");
  static const std::regex jsonSizes("\"bytes_(before|after)\":[0-9]+");
  static const std::regex lineSizes("  \\([0-9]+ -> [0-9]+ bytes\\)\n");
  std::string result = std::regex_replace(text, seconds, " in * s\n");
  result = std::regex_replace(result, jsonSeconds, "\"elapsed_seconds\":*");
  result = std::regex_replace(result, sizes, "; {sizes}");
  result = std::regex_replace(result, lineSizes, "  ({sizes})\n");
  return std::regex_replace(result, jsonSizes, "\"bytes_$1\":*");
}

struct RunResult {
  int status = -1;
  std::string out;  // without the elapsed time
  std::string err;
};

RunResult Batch(const std::vector<std::string>& arguments, bool terminal = false) {
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  result.status = RunBatchCommandLine(arguments, BatchStreams{out, err, terminal});
  result.out = WithoutSeconds(out.str());
  result.err = err.str();
  return result;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// The tree:
//   a.ace               colour, plain, with stale lower levels
//   b.ace               the same in the compressed container
//   dxt.ace             DXT1: refused
//   fresh.ace           colour whose lower levels are right, written by the
//                       test's own builder (so not the program's bytes)
//   Größe.ace           8-bit alpha, stale
//   notes.txt           not a texture
//   with blank.ace      1-bit mask, stale
//   empty/              no textures
//   sub/c.ace           colour, stale
//   sub/deeper/d.ace    8-bit alpha, stale
//   link -> sub         a link to a folder, never followed
class BatchTree : public ::testing::Test {
 protected:
  BatchTree() {
    MakeTexture(Path("a.ace"), Texture::Colour);
    MakeTexture(Path("b.ace"), Texture::ColourCompressed);
    MakeTexture(Path("dxt.ace"), Texture::Dxt1);
    WriteBytes(Path("fresh.ace"), ExpectedPlain(Texture::Colour, false));
    MakeTexture(Path("Größe.ace"), Texture::Alpha);
    WriteBytes(Path("notes.txt"), {'h', 'i'});
    MakeTexture(Path("with blank.ace"), Texture::Mask);
    fs::create_directories(Path("empty"));
    fs::create_directories(Path("sub/deeper"));
    MakeTexture(Path("sub/c.ace"), Texture::Colour);
    MakeTexture(Path("sub/deeper/d.ace"), Texture::Alpha);
    fs::create_directory_symlink(Path("sub"), Path("link"));
  }

  std::string Path(const std::string& relative) const { return root_.File(relative); }
  const std::string& root() const { return root_.path(); }
  // `text` with "{root}" standing for the tree.
  std::string Rooted(const std::string& text) const { return ReplacedAll(text, "{root}", root()); }

  ScratchFolder root_;
  ScratchFolder other_;  // for outputs and lone files
  PrivateTempDir temp_;
};

// ---------------------------------------------------------------------------
// What a run prints, and its status, for the options alone and combined.

struct OutputRow {
  const char* name;
  std::vector<std::string> arguments;  // "{root}" stands for the tree
  std::string out;                     // likewise; the elapsed time as "*"
  std::string err;
  int status;
};

std::string CheckLines(bool recursive) {
  std::string lines;
  if (recursive) {
    lines += Line("{root}/sub/deeper/d.ace", kAlpha, kStale);
    lines += Line("{root}/sub/c.ace", kColour, kStale);
  }
  lines += Line("{root}/a.ace", kColour, kStale);
  lines += Line("{root}/b.ace", kColourCompressed, kStale);
  lines += Line("{root}/dxt.ace", kDxt1, kDxtRefused);
  lines += Line("{root}/fresh.ace", kColour, kCurrent);
  lines += Line("{root}/Größe.ace", kAlpha, kStale);
  lines += Line("{root}/with blank.ace", kMask, kStale);
  return lines;
}

void PrintTo(const OutputRow& row, std::ostream* out) { *out << row.name; }

class BatchOutputTable : public BatchTree, public ::testing::WithParamInterface<OutputRow> {};

TEST_P(BatchOutputTable, LinesSummaryAndStatus) {
  const OutputRow& row = GetParam();
  std::vector<std::string> arguments;
  for (const std::string& argument : row.arguments) arguments.push_back(Rooted(argument));
  const RunResult result = Batch(arguments);
  EXPECT_EQ(result.out, Rooted(row.out));
  EXPECT_EQ(result.err, Rooted(row.err));
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.err.find('\r'), std::string::npos) << "a progress line where there is no terminal";
  EXPECT_TRUE(temp_.List().empty()) << "temporary files left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BatchOutputTable,
    ::testing::Values(
        // A folder without -r: its own textures, in name order; a name that
        // does not end in .ace is passed over.
        OutputRow{"CheckAFolder", {"-n", "{root}"},
                  CheckLines(false) + "6 textures: 1 current, 4 stale, 1 refused, 0 failed in * s\n", "", 1},
        // With -r the subfolders come first, as in the directory window; the
        // link to a folder is not followed.
        OutputRow{"CheckRecursively", {"--recursive", "--check", "{root}"},
                  CheckLines(true) + "8 textures: 1 current, 6 stale, 1 refused, 0 failed in * s\n", "", 1},
        OutputRow{"CheckVerboseTellsTheFolders", {"-rnv", "{root}"},
                  "Scanning {root} and subdirectories...\n{root}\n{root}/empty\n{root}/sub\n{root}/sub/deeper\n" +
                      CheckLines(true) + "8 textures: 1 current, 6 stale, 1 refused, 0 failed in * s\n",
                  "", 1},
        OutputRow{"CheckQuietTellsOnlyProblems", {"-rnq", "{root}"},
                  Line("{root}/sub/deeper/d.ace", kAlpha, kStale) + Line("{root}/sub/c.ace", kColour, kStale) +
                      Line("{root}/a.ace", kColour, kStale) + Line("{root}/b.ace", kColourCompressed, kStale) +
                      Line("{root}/dxt.ace", kDxt1, kDxtRefused) + Line("{root}/Größe.ace", kAlpha, kStale) +
                      Line("{root}/with blank.ace", kMask, kStale),
                  "", 1},
        OutputRow{"CheckACurrentTexture", {"-n", "{root}/fresh.ace"},
                  Line("{root}/fresh.ace", kColour, kCurrent) +
                      "1 texture: 1 current, 0 stale, 0 refused, 0 failed in * s\n",
                  "", 0},
        OutputRow{"CheckQuietWhenAllIsWell", {"-nq", "{root}/fresh.ace"}, "", "", 0},
        // A mask conversion would change the levels of an 8-bit alpha
        // texture, so they are stale for that rebuild.
        OutputRow{"CheckWithTheMaskConversion", {"-nt", "{root}/fresh.ace", "{root}/sub/deeper/d.ace"},
                  Line("{root}/fresh.ace", kColour, kCurrent) + Line("{root}/sub/deeper/d.ace", kAlpha, kStale) +
                      "2 textures: 1 current, 1 stale, 0 refused, 0 failed in * s\n",
                  "", 1},
        // Named files are taken in the order given, whatever their name,
        // and so is a name given twice.
        OutputRow{"NamedFilesInTheirOrder",
                  {"-n", "{root}/with blank.ace", "{root}/notes.txt", "{root}/a.ace", "{root}/a.ace"},
                  Line("{root}/with blank.ace", kMask, kStale) + Line("{root}/notes.txt", "unknown (0)", kNotATexture) +
                      Line("{root}/a.ace", kColour, kStale) + Line("{root}/a.ace", kColour, kStale) +
                      "4 textures: 0 current, 3 stale, 1 refused, 0 failed in * s\n",
                  "", 1},
        OutputRow{"MissingPaths", {"-n", "{root}/missing.ace", "{root}/fresh.ace", "{root}/gone/"},
                  "{root}/missing.ace  failed: No such file or directory\n" +
                      Line("{root}/fresh.ace", kColour, kCurrent) +
                      "{root}/gone/  failed: No such file or directory\n"
                      "3 textures: 1 current, 0 stale, 0 refused, 2 failed in * s\n",
                  "", 1},
        OutputRow{"AFolderWithoutTextures", {"-n", "{root}/empty"},
                  "0 textures: 0 current, 0 stale, 0 refused, 0 failed in * s\n",
                  "dideroz: no .ace files in {root}/empty\n", 0},
        OutputRow{"AFolderWithoutTexturesRecursively", {"-r", "{root}/empty"},
                  "0 textures: 0 rebuilt, 0 already current, 0 refused, 0 failed; {sizes} in * s\n",
                  "dideroz: no .ace files in {root}/empty or its subfolders\n", 0},
        OutputRow{"RebuildAFolder", {"-j", "3", "{root}/sub"},
                  Line("{root}/sub/c.ace", kColour, kZelopped) +
                      "1 texture: 1 rebuilt, 0 already current, 0 refused, 0 failed; {sizes} in * s\n",
                  "", 0},
        OutputRow{"RebuildRecursivelyWithARefusal", {"-r", "-u", "{root}"},
                  Line("{root}/sub/deeper/d.ace", kAlpha, kZelopped) + Line("{root}/sub/c.ace", kColour, kZelopped) +
                      Line("{root}/a.ace", kColour, kZelopped) + Line("{root}/b.ace", kColourCompressed, kZelopped) +
                      Line("{root}/dxt.ace", kDxt1, kDxtRefused) + Line("{root}/fresh.ace", kColour, kZelopped) +
                      Line("{root}/Größe.ace", kAlpha, kZelopped) + Line("{root}/with blank.ace", kMask, kZelopped) +
                      "8 textures: 7 rebuilt, 0 already current, 1 refused, 0 failed; {sizes} in * s\n",
                  "", 1},
        OutputRow{"RebuildQuietly", {"-q", "-t", "{root}/sub", "{root}/dxt.ace"},
                  Line("{root}/dxt.ace", kDxt1, kDxtRefused), "", 1},
        OutputRow{"RebuildVerbosely", {"-v", "{root}/sub"},
                  "Zelopping files in {root}/sub...\n{root}/sub\n" +
                      Line("{root}/sub/c.ace", kColour, std::string(kZelopped) + "  ({sizes})") +
                      "1 texture: 1 rebuilt, 0 already current, 0 refused, 0 failed; {sizes} in * s\n",
                  "", 0},
        OutputRow{"DoubleDashEndsTheOptions", {"-n", "{root}/a.ace", "--", "{root}/empty"},
                  Line("{root}/a.ace", kColour, kStale) +
                      "1 texture: 0 current, 1 stale, 0 refused, 0 failed in * s\n",
                  "dideroz: no .ace files in {root}/empty\n", 1}),
    [](const ::testing::TestParamInfo<OutputRow>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// What becomes of the files.

// A rebuild in place with each set of options writes exactly the rebuild of
// each texture; a second run with the same options finds each one current
// and leaves it untouched; the refused texture is never touched.
TEST_F(BatchTree, RebuildsInPlaceThenFindsEveryTextureAlreadyCurrent) {
  struct Row {
    std::vector<std::string> options;
    bool compressed;
    bool converted;
  };
  const Row rows[] = {{{}, true, false}, {{"-u"}, false, false}, {{"-t"}, true, true}, {{"-ut", "-j1"}, false, true}};
  const std::pair<const char*, Texture> textures[] = {
      {"a.ace", Texture::Colour},      {"b.ace", Texture::ColourCompressed},  {"fresh.ace", Texture::Colour},
      {"Größe.ace", Texture::Alpha},   {"with blank.ace", Texture::Mask},     {"sub/c.ace", Texture::Colour},
      {"sub/deeper/d.ace", Texture::Alpha}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.options));
    ScratchFolder tree;
    for (const auto& [name, texture] : textures) {
      fs::create_directories(fs::path(tree.File(name)).parent_path());
      MakeTexture(tree.File(name), texture);
    }
    MakeTexture(tree.File("dxt.ace"), Texture::Dxt1);
    const std::vector<std::uint8_t> refused = ReadBytes(tree.File("dxt.ace"));
    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.begin(), "-r");
    arguments.push_back(tree.path());

    const RunResult first = Batch(arguments);
    EXPECT_EQ(first.status, 1) << first.out;  // the refused texture
    EXPECT_NE(first.out.find("8 textures: 7 rebuilt, 0 already current, 1 refused, 0 failed"), std::string::npos)
        << first.out;
    std::map<std::string, ino_t> inodes;
    for (const auto& [name, texture] : textures) {
      SCOPED_TRACE(name);
      const std::vector<std::uint8_t> bytes = ReadBytes(tree.File(name));
      ASSERT_EQ(StartsWith(bytes, "SIMISA@F"), row.compressed);
      EXPECT_TRUE(SamePlainTexture(row.compressed ? Uncontainerize(bytes) : bytes,
                                   ExpectedPlain(texture, row.converted)));
      inodes[name] = InodeOf(tree.File(name));
    }
    EXPECT_EQ(ReadBytes(tree.File("dxt.ace")), refused);

    const auto before = Snapshot(tree.path(), Entries::RegularFiles);
    const RunResult second = Batch(arguments);
    EXPECT_NE(second.out.find("8 textures: 0 rebuilt, 7 already current, 1 refused, 0 failed"), std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find(Line(tree.File("a.ace"), row.compressed ? kColourCompressed : kColour, kAlreadyCurrent)),
              std::string::npos)
        << second.out;
    EXPECT_EQ(Snapshot(tree.path(), Entries::RegularFiles), before);
    for (const auto& [name, texture] : textures) EXPECT_EQ(InodeOf(tree.File(name)), inodes[name]) << name;
  }
  EXPECT_TRUE(temp_.List().empty());
}

TEST_F(BatchTree, AReadOnlyTextureFailsUnlessForcedAndStaysAloneForACopy) {
  const std::string locked = other_.File("locked.ace");
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::string verdict;
    int status;
    bool rebuilt;
    bool writable;
  };
  const std::string out = other_.File("out");
  const Row rows[] = {
      {"alone", {}, std::string(kFailed) + "the file is marked read-only (-f clears the mark)", 1, false, false},
      {"checked", {"-n"}, kStale, 1, false, false},
      {"forced", {"-f"}, kZelopped, 0, true, true},
      {"copied", {"-o", out}, std::string(kZelopped) + ", written to " + out + "/locked.ace", 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(locked);
    fs::remove_all(out);
    MakeTexture(locked, Texture::ReadOnly);
    const std::vector<std::uint8_t> before = ReadBytes(locked);
    std::vector<std::string> arguments = row.options;
    arguments.push_back(locked);
    const RunResult result = Batch(arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), Line(locked, kColour, row.verdict));
    EXPECT_EQ(ReadBytes(locked) != before, row.rebuilt);
    EXPECT_EQ(OwnerMayWrite(locked), row.writable);
  }
}

// A read-only texture that is already current is left as it is, mark and
// all, and counts as current: nothing needed writing.
TEST_F(BatchTree, AReadOnlyTextureThatIsCurrentIsNoFailure) {
  const std::string locked = other_.File("locked.ace");
  MakeTexture(locked, Texture::Colour);
  ASSERT_EQ(Batch({"-q", locked}).status, 0);
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  const std::vector<std::uint8_t> before = ReadBytes(locked);
  for (const char* uncompressed : {"-j1", "-u"}) {
    const RunResult result = Batch({uncompressed, locked});
    if (std::string(uncompressed) == "-u") {
      // A plain copy is not what the file holds: the mark stops it.
      EXPECT_EQ(result.status, 1);
      continue;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Line(locked, kColourCompressed, kAlreadyCurrent) +
                              "1 texture: 0 rebuilt, 1 already current, 0 refused, 0 failed; {sizes} in * s\n");
  }
  EXPECT_EQ(ReadBytes(locked), before);
  EXPECT_FALSE(OwnerMayWrite(locked));
}

// A container that holds the same texture but not the same bytes (another
// compression level, or bytes behind the stream) is written again, whole.
TEST_F(BatchTree, AContainerWithOtherBytesIsWrittenAgain) {
  const std::string path = other_.File("t.ace");
  MakeTexture(path, Texture::Colour);
  ASSERT_EQ(Batch({"-q", path}).status, 0);
  const std::vector<std::uint8_t> current = ReadBytes(path);
  const std::vector<std::uint8_t> plain = Uncontainerize(current);
  std::vector<std::uint8_t> strongest(current.begin(), current.begin() + 16);
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  std::vector<std::uint8_t> stream(length);
  ASSERT_EQ(compress2(stream.data(), &length, plain.data() + 16, static_cast<uLong>(plain.size() - 16), 1), Z_OK);
  strongest.insert(strongest.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
  std::vector<std::uint8_t> trailing = current;
  trailing.insert(trailing.end(), {1, 2, 3});
  for (const std::vector<std::uint8_t>& other : {strongest, trailing}) {
    fs::remove(path);
    WriteBytes(path, other);
    const RunResult result = Batch({path});
    EXPECT_EQ(result.out, Line(path, kColourCompressed, kZelopped) +
                              "1 texture: 1 rebuilt, 0 already current, 0 refused, 0 failed; {sizes} in * s\n");
    EXPECT_EQ(ReadBytes(path), current);
  }
}

TEST_F(BatchTree, UnreadableFilesAndFolders) {
  // A link to nowhere counts as a file, so the user learns why it cannot
  // be read.
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("sub/dangling.ace").c_str()), 0);
  RunResult result = Batch({"-n", Path("sub")});
  EXPECT_EQ(result.out, Rooted(Line("{root}/sub/c.ace", kColour, kStale) +
                               "{root}/sub/dangling.ace  failed: No such file or directory\n"
                               "2 textures: 0 current, 1 stale, 0 refused, 1 failed in * s\n"));
  EXPECT_EQ(result.status, 1);
  result = Batch({"--json", Path("sub/dangling.ace"), Path("sub")});
  EXPECT_EQ(result.out,
            Rooted("{\"path\":\"{root}/sub/dangling.ace\",\"type_code\":null,\"description\":null,"
                   "\"action\":\"rebuild\",\"result\":\"failed\",\"reason\":\"No such file or directory\","
                   "\"bytes_before\":null,\"bytes_after\":null}\n"
                   "{\"path\":\"{root}/sub/c.ace\",\"type_code\":3,\"description\":\"24-bit, no alpha\","
                   "\"action\":\"rebuild\",\"result\":\"rebuilt\",\"reason\":null,\"bytes_before\":*,\"bytes_after\":*}\n"
                   "{\"path\":\"{root}/sub/dangling.ace\",\"type_code\":null,\"description\":null,"
                   "\"action\":\"rebuild\",\"result\":\"failed\",\"reason\":\"No such file or directory\","
                   "\"bytes_before\":null,\"bytes_after\":null}\n"
                   "{\"summary\":{\"action\":\"rebuild\",\"found\":3,\"rebuilt\":1,\"already_current\":0,"
                   "\"current\":0,\"stale\":0,\"refused\":0,\"failed\":2,\"bytes_before\":*,\"bytes_after\":*,"
                   "\"elapsed_seconds\":*}}\n"));
  EXPECT_EQ(result.status, 1);

  // Without permission even an existing file or folder cannot be read.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not keep root out";
  ::chmod(Path("a.ace").c_str(), 0);
  ::chmod(Path("sub/deeper").c_str(), 0);
  result = Batch({"-rq", Path("sub"), Path("a.ace")});
  EXPECT_EQ(result.out, Rooted("{root}/sub/deeper  failed: cannot list this folder: Permission denied\n"
                               "{root}/sub/dangling.ace  failed: No such file or directory\n"
                               "{root}/a.ace  failed: Permission denied\n"));
  EXPECT_EQ(result.status, 1);
  result = Batch({"-r", "--json", Path("sub/deeper")});
  EXPECT_EQ(result.out,
            Rooted("{\"path\":\"{root}/sub/deeper\",\"type_code\":null,\"description\":null,\"action\":\"list\","
                   "\"result\":\"failed\",\"reason\":\"Permission denied\",\"bytes_before\":null,\"bytes_after\":null}\n"
                   "{\"summary\":{\"action\":\"rebuild\",\"found\":1,\"rebuilt\":0,\"already_current\":0,"
                   "\"current\":0,\"stale\":0,\"refused\":0,\"failed\":1,\"bytes_before\":*,\"bytes_after\":*,"
                   "\"elapsed_seconds\":*}}\n"));
}

// Copies go below the output folder at their paths below each PATH; the
// originals keep every byte; no file there is replaced, no link planted
// there is followed, and an output folder inside the tree is not walked.
TEST_F(BatchTree, CopiesBelowTheOutputFolderLeaveTheOriginalsAlone) {
  const auto originals = Snapshot(root(), Entries::RegularFiles);
  const std::string out = other_.File("out");
  RunResult result = Batch({"-r", "-o", out, Path("sub"), Path("a.ace")});
  EXPECT_EQ(result.out, Rooted(Line("{root}/sub/deeper/d.ace", kAlpha, std::string(kZelopped) + ", written to " + out + "/deeper/d.ace") +
                               Line("{root}/sub/c.ace", kColour, std::string(kZelopped) + ", written to " + out + "/c.ace") +
                               Line("{root}/a.ace", kColour, std::string(kZelopped) + ", written to " + out + "/a.ace") +
                               "3 textures: 3 rebuilt, 0 already current, 0 refused, 0 failed; {sizes} in * s\n"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Snapshot(root(), Entries::RegularFiles), originals);
  EXPECT_TRUE(SamePlainTexture(Uncontainerize(ReadBytes(out + "/deeper/d.ace")), ExpectedPlain(Texture::Alpha, false)));
  EXPECT_TRUE(SamePlainTexture(Uncontainerize(ReadBytes(out + "/c.ace")), ExpectedPlain(Texture::Colour, false)));
  EXPECT_TRUE(SamePlainTexture(Uncontainerize(ReadBytes(out + "/a.ace")), ExpectedPlain(Texture::Colour, false)));

  // Again into the same folder: the copies are there already and stay.
  const auto copies = Snapshot(out, Entries::RegularFiles);
  result = Batch({"-o", out, Path("a.ace")});
  EXPECT_EQ(result.out, Rooted(Line("{root}/a.ace", kColour, std::string(kAlreadyCurrent) + " at " + out + "/a.ace") +
                               "1 texture: 0 rebuilt, 1 already current, 0 refused, 0 failed; {sizes} in * s\n"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Snapshot(out, Entries::RegularFiles), copies);

  // A link planted below the output folder leads nowhere.
  const std::string planted = other_.File("planted");
  fs::create_directories(planted);
  fs::create_directories(other_.File("out2"));
  fs::create_directory_symlink(planted, other_.File("out2/deeper"));
  result = Batch({"-rq", "-o", other_.File("out2"), Path("sub")});
  EXPECT_EQ(result.out, Rooted(Line("{root}/sub/deeper/d.ace", kAlpha,
                                    std::string(kFailed) + other_.File("out2/deeper") +
                                        ": a link, which is not followed here")));
  EXPECT_TRUE(fs::is_empty(planted));

  // An output folder in the tree that is walked is passed over: its
  // copies are never taken for textures to copy again.
  result = Batch({"-r", "-u", "-o", Path("copies"), root()});
  EXPECT_EQ(result.status, 1);  // dxt.ace
  result = Batch({"-r", "-u", "-o", Path("copies"), root()});
  EXPECT_EQ((std::string("\n") + result.out).find(std::string("\n") + Path("copies/")), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("8 textures: 0 rebuilt, 7 already current, 1 refused, 0 failed"), std::string::npos)
      << result.out;
  EXPECT_FALSE(fs::exists(Path("copies/copies"))) << result.out;
  EXPECT_TRUE(SamePlainTexture(ReadBytes(Path("copies/sub/deeper/d.ace")), ExpectedPlain(Texture::Alpha, false)));
  EXPECT_EQ(Snapshot(root(), Entries::RegularFiles).erase("copies"), 0u);
  for (const auto& [path, bytes] : originals) EXPECT_EQ(ReadBytes(Path(path)), bytes) << path;
}

// A 1024 x 1024 texture without mips is refused, as in the directory
// window, unless asked for; then it gets its whole chain.
TEST_F(BatchTree, A1024WithoutMipsOnlyWhenAsked) {
  const std::string big = other_.File("big.ace");
  MakeTexture(big, Texture::Big1024NoMips);
  RunResult result = Batch({"-u", big});
  EXPECT_EQ(result.out, Line(big, "24-bit, no alpha (cab bitmap)",
                             "refused: no mip levels (--add-mips-to-1024s rebuilds a 1024 x 1024 texture "
                             "without them)") +
                            "1 texture: 0 rebuilt, 0 already current, 1 refused, 0 failed; {sizes} in * s\n");
  EXPECT_EQ(result.status, 1);
  result = Batch({"-n", "--add-mips-to-1024s", big});
  EXPECT_EQ(result.out, Line(big, "24-bit, no alpha (cab bitmap)", kStale) +
                            "1 texture: 0 current, 1 stale, 0 refused, 0 failed in * s\n");
  result = Batch({"-u", "--add-mips-to-1024s", big});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(SamePlainTexture(ReadBytes(big), ExpectedPlain(Texture::Big1024NoMips, false)));
}

// ---------------------------------------------------------------------------
// Reasons, sizes, re-runs, copies, times, backups and lists of paths.

// `bytes` with the int32 at `offset` set to `value`.
std::vector<std::uint8_t> WithInt32(std::vector<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// Every refusal carries its reason in plain words, in the line and in the
// JSON; failures carry theirs likewise.
TEST_F(BatchTree, EveryRefusalSaysWhy) {
  const std::vector<std::uint8_t> colour = TextureBytes(Texture::Colour);
  const std::vector<std::uint8_t> dxt1 = TextureBytes(Texture::Dxt1);
  std::vector<std::uint8_t> badStream(colour.begin(), colour.begin() + 16);
  std::copy_n("SIMISA@F", 8, badStream.begin());
  badStream.insert(badStream.end(), 40, 0x55);
  const std::vector<std::uint8_t> header(colour.begin(), colour.begin() + 30);
  const std::vector<std::uint8_t> shortened(colour.begin(), colour.begin() + 400);
  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  const Row rows[] = {
      {"junk", {'h', 'e', 'l', 'l', 'o'}, "not a texture (no \"SIMISA@\" signature)"},
      {"dxt1", dxt1, "DXT1: its lower levels are rebuilt only with --dxt1"},
      {"dxt1 channels", WithInt32(dxt1, 36, 5), "format 18 (DXT1) with 5 channels (3 or 4 expected)"},
      {"format", WithInt32(colour, 32, 15), "surface format 15 is none that this program reads (14, 16, 17)"},
      {"channels", WithInt32(colour, 36, 5), "format 14 with 5 channels (3 expected)"},
      {"not square", WithInt32(colour, 28, 8), "not square (16 x 8)"},
      {"odd", WithInt32(WithInt32(colour, 24, 15), 28, 15), "side 15 is odd"},
      {"not a power of two", WithInt32(WithInt32(colour, 24, 12), 28, 12), "side 12 is not a power of two"},
      {"too large", WithInt32(WithInt32(colour, 24, 8192), 28, 8192), "side 8192 is too large (4096 at most)"},
      {"no mips", TextureBytes(Texture::Big1024NoMips),
       "no mip levels (--add-mips-to-1024s rebuilds a 1024 x 1024 texture without them)"},
      {"stream", badStream, "its compressed stream does not inflate"},
      {"header cut", header, "the file is cut short (30 bytes of the 40 its texture needs)"},
      {"levels cut", shortened,
       "the file is cut short (400 bytes of the " + std::to_string(colour.size()) + " its texture needs)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = other_.File("refused.ace");
    fs::remove(path);
    WriteBytes(path, row.bytes);
    const RunResult line = Batch({"-q", path});
    EXPECT_EQ(line.status, 1);
    EXPECT_TRUE(line.out.starts_with(path + "  ")) << line.out;
    EXPECT_TRUE(line.out.ends_with("  refused: " + row.reason + "\n")) << line.out;
    const RunResult json = Batch({"-nq", "--json", path});
    EXPECT_NE(json.out.find(",\"result\":\"refused\",\"reason\":" + JsonString(row.reason) + ","),
              std::string::npos)
        << json.out;
    EXPECT_EQ(ReadBytes(path), row.bytes);
  }
}

// Sizes before and after, in the JSON, with -v in the line, and their total
// in the summary; -q with --json keeps only the problems and the summary.
TEST_F(BatchTree, SizesBeforeAndAfter) {
  const std::string path = Path("sub/c.ace");
  const auto before = static_cast<std::int64_t>(fs::file_size(path));
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunBatchCommandLine({"--json", path}, BatchStreams{out, err, false}), 0);
  const auto after = static_cast<std::int64_t>(fs::file_size(path));
  ASSERT_NE(before, after);
  const std::string sizes = "\"bytes_before\":" + std::to_string(before) + ",\"bytes_after\":" + std::to_string(after);
  EXPECT_NE(out.str().find(sizes + "}\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(sizes + ",\"elapsed_seconds\""), std::string::npos) << out.str();

  fs::remove(path);
  MakeTexture(path, Texture::Colour);
  std::ostringstream verbose;
  ASSERT_EQ(RunBatchCommandLine({"-v", path}, BatchStreams{verbose, err, false}), 0);
  const std::string change = std::to_string(after - before);
  EXPECT_NE(verbose.str().find("  rebuilt  (" + std::to_string(before) + " -> " + std::to_string(after) + " bytes)\n"),
            std::string::npos)
      << verbose.str();
  EXPECT_NE(verbose.str().find("; " + std::to_string(before) + " bytes before, " + std::to_string(after) + " after (" +
                               change + ") in "),
            std::string::npos)
      << verbose.str();

  const RunResult quiet = Batch({"-q", "--json", Path("sub/c.ace"), Path("dxt.ace")});
  EXPECT_EQ(quiet.out.find("sub/c.ace"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("dxt.ace"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("{\"summary\":"), std::string::npos) << quiet.out;
}

// A folder whose textures all lie in subfolders says so, and that -r walks
// them; nothing was done, so it is no success.
TEST_F(BatchTree, AFolderWithTexturesOnlyInSubfoldersPointsToRecursion) {
  fs::create_directories(Path("route/a/b"));
  MakeTexture(Path("route/a/one.ace"), Texture::Colour);
  MakeTexture(Path("route/a/b/two.ace"), Texture::Colour);
  const RunResult route = Batch({Path("route")});
  EXPECT_EQ(route.err, "dideroz: no .ace files in " + Path("route") + "; its subfolders hold 2 textures, which -r walks\n");
  EXPECT_EQ(route.status, 1);
  EXPECT_EQ(Batch({"-q", Path("route")}).status, 1);
  EXPECT_EQ(Batch({"-n", Path("empty")}).status, 0);
}

struct Times {
  std::int64_t accessNs;
  std::int64_t modifyNs;
  std::int64_t changeNs;  // set by the system on every change, never kept
  bool operator==(const Times&) const = default;
};

Times TimesOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_atim.tv_sec * 1'000'000'000LL + info.st_atim.tv_nsec,
          info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
          info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

// What -p keeps.
bool SameKeptTimes(const Times& a, const Times& b) { return a.accessNs == b.accessNs && a.modifyNs == b.modifyNs; }

void SetTimes(const std::string& path) {
  const struct timespec both[2] = {{1'000'000'000, 123'456'789}, {1'100'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0);
}

// A re-run over a current tree touches no file: bytes, inode and times stay.
TEST_F(BatchTree, ARerunOverACurrentTreeTouchesNothing) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-r"}, {"-r", "-u"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(root());
    Batch(arguments);
    std::map<std::string, std::pair<ino_t, Times>> files;
    for (const auto& [relative, bytes] : Snapshot(root(), Entries::RegularFiles)) {
      const std::string path = Path(relative);
      SetTimes(path);
      files[path] = {InodeOf(path), TimesOf(path)};
    }
    const auto before = Snapshot(root(), Entries::RegularFiles);
    const RunResult again = Batch(arguments);
    EXPECT_NE(again.out.find("8 textures: 0 rebuilt, 7 already current, 1 refused, 0 failed"), std::string::npos)
        << again.out;
    EXPECT_EQ(Snapshot(root(), Entries::RegularFiles), before);
    for (const auto& [path, facts] : files) {
      EXPECT_EQ(InodeOf(path), facts.first) << path;
      // Reading a file may set its access time; nothing else may change.
      EXPECT_EQ(TimesOf(path).modifyNs, facts.second.modifyNs) << path;
      EXPECT_EQ(TimesOf(path).changeNs, facts.second.changeNs) << path;
    }
  }
}

// -p keeps the times to the nanosecond, in place and for a copy; without
// it a rebuilt texture gets a new modification time.
TEST_F(BatchTree, PreserveKeepsTheTimes) {
  const std::string path = Path("a.ace");
  SetTimes(path);
  const Times old = TimesOf(path);
  ASSERT_EQ(Batch({"-p", "-o", other_.File("out"), path}).status, 0);
  EXPECT_TRUE(SameKeptTimes(TimesOf(other_.File("out/a.ace")), old));
  SetTimes(path);
  ASSERT_EQ(Batch({"--preserve", path}).status, 0);
  EXPECT_TRUE(SameKeptTimes(TimesOf(path), old));
  SetTimes(path);
  ASSERT_EQ(Batch({"-p", "-u", path}).status, 0);
  EXPECT_TRUE(SameKeptTimes(TimesOf(path), old));
  ASSERT_EQ(Batch({path}).status, 0);
  EXPECT_NE(TimesOf(path).modifyNs, old.modifyNs);
}

// --backup keeps the old file beside the new one, and never replaces a
// file at the backup's name: that texture is refused, untouched.
TEST_F(BatchTree, BackupBesideTheRebuiltTexture) {
  const std::vector<std::uint8_t> a = ReadBytes(Path("a.ace"));
  const std::vector<std::uint8_t> b = ReadBytes(Path("b.ace"));
  RunResult result = Batch({"--backup", Path("a.ace"), Path("b.ace")});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadBytes(Path("a.ace.bak")), a);
  EXPECT_EQ(ReadBytes(Path("b.ace.bak")), b);
  EXPECT_NE(ReadBytes(Path("a.ace")), a);

  // A taken name, by a file or a link, refuses the texture.
  const std::vector<std::uint8_t> mask = ReadBytes(Path("with blank.ace"));
  WriteBytes(Path("with blank.ace~"), {'o', 'l', 'd'});
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("Größe.ace~").c_str()), 0);
  const std::vector<std::uint8_t> alpha = ReadBytes(Path("Größe.ace"));
  result = Batch({"-q", "--backup=~", Path("with blank.ace"), Path("Größe.ace")});
  EXPECT_EQ(result.out, Line(Path("with blank.ace"), kMask,
                             "refused: its backup name " + Path("with blank.ace~") +
                                 " is taken, and a backup never replaces a file") +
                            Line(Path("Größe.ace"), kAlpha,
                                 "refused: its backup name " + Path("Größe.ace~") +
                                     " is taken, and a backup never replaces a file"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadBytes(Path("with blank.ace")), mask);
  EXPECT_EQ(ReadBytes(Path("with blank.ace~")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(Path("Größe.ace")), alpha);
  EXPECT_FALSE(fs::exists(Path("elsewhere")));
  EXPECT_TRUE(temp_.List().empty());
}

// A second -o run: a copy that holds what would be written is current; a
// different one is refused until --overwrite replaces it; a link at a
// copy's name is never followed, and --overwrite replaces the link itself.
TEST_F(BatchTree, CopiesAgainAndOverwrite) {
  const std::string out = other_.File("out");
  ASSERT_EQ(Batch({"-o", out, Path("a.ace"), Path("b.ace")}).status, 0);
  const std::vector<std::uint8_t> copy = ReadBytes(out + "/a.ace");
  const ino_t inode = InodeOf(out + "/a.ace");
  RunResult result = Batch({"-q", "-o", out, Path("a.ace")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(InodeOf(out + "/a.ace"), inode);

  fs::remove(out + "/a.ace");
  WriteBytes(out + "/a.ace", {'m', 'i', 'n', 'e'});
  const std::string target = other_.File("target.ace");
  WriteBytes(target, {'k', 'e', 'e', 'p'});
  fs::remove(out + "/b.ace");
  fs::create_symlink(target, out + "/b.ace");
  result = Batch({"-q", "-o", out, Path("a.ace"), Path("b.ace")});
  EXPECT_EQ(result.out,
            Line(Path("a.ace"), kColour,
                 "refused: a different file is at its copy's name " + out + "/a.ace (--overwrite replaces it)") +
                Line(Path("b.ace"), kColourCompressed,
                     "refused: a link is at its copy's name " + out +
                         "/b.ace, which is never followed (--overwrite replaces the link)"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadBytes(out + "/a.ace"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));

  result = Batch({"-o", out, "--overwrite", Path("a.ace"), Path("b.ace")});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadBytes(out + "/a.ace"), copy);
  EXPECT_FALSE(fs::is_symlink(out + "/b.ace"));
  EXPECT_TRUE(SamePlainTexture(Uncontainerize(ReadBytes(out + "/b.ace")), ExpectedPlain(Texture::Colour, false)));
  EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(temp_.List().empty());
}

// --files-from takes one path a line, or NUL-separated with -0, whatever
// bytes the names hold; from a file or from standard input.
TEST_F(BatchTree, PathsFromAList) {
  const std::string odd = Path("new\nline \xff.ace");
  MakeTexture(odd, Texture::Colour);
  const std::string list = Path("with blank.ace") + '\0' + odd + '\0' + Path("a.ace") + '\0';
  std::istringstream in(list);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunBatchCommandLine({"-n", "--files-from", "-", "-0"}, BatchStreams{out, err, false, &in}), 1);
  EXPECT_EQ(WithoutSeconds(out.str()),
            Line(Path("with blank.ace"), kMask, kStale) + Line(NameForLine(odd), kColour, kStale) + Line(Path("a.ace"), kColour, kStale) +
                "3 textures: 0 current, 3 stale, 0 refused, 0 failed in * s\n");
  EXPECT_EQ(err.str(), "");

  // One a line from a file, after the paths of the command line.
  WriteBytes(other_.File("list"), std::vector<std::uint8_t>(
      [&] { std::string text = Path("with blank.ace") + "\n\n" + Path("sub") + "\n"; return std::vector<std::uint8_t>(text.begin(), text.end()); }()));
  const RunResult fromFile = Batch({"-n", "--files-from", other_.File("list"), Path("fresh.ace")});
  EXPECT_EQ(fromFile.out, Line(Path("fresh.ace"), kColour, kCurrent) + Line(Path("with blank.ace"), kMask, kStale) +
                              Line(Path("sub/c.ace"), kColour, kStale) +
                              "3 textures: 1 current, 2 stale, 0 refused, 0 failed in * s\n");
  const RunResult missing = Batch({"-n", "--files-from", other_.File("nolist")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "dideroz: cannot read the list " + other_.File("nolist") + ": No such file or directory\n");
  EXPECT_EQ(PathsOfList(std::string("a\nb c\r\n\nd"), false), (std::vector<std::string>{"a", "b c\r", "d"}));
}

// ---------------------------------------------------------------------------
// Jobs and progress.

// One worker and eight tell the same, byte for byte, in the same order.
TEST(BatchJobs, OneJobAndEightPrintTheSame) {
  const auto plant = [](const ScratchFolder& tree) {
    const Texture kinds[] = {Texture::Colour, Texture::Alpha, Texture::Dxt1, Texture::ColourCompressed, Texture::Mask};
    for (int i = 0; i < 60; ++i) {
      std::string name = "f";
      name += std::to_string(i % 4);
      name += "/t";
      name += std::to_string(i);
      name += ".ace";
      fs::create_directories(fs::path(tree.File(name)).parent_path());
      MakeTexture(tree.File(name), kinds[i % 5]);
    }
    ::symlink("nowhere", tree.File("f1/broken.ace").c_str());
  };
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-r"}, {"-rn", "--json"}, {"-r", "-u", "--json"}, {"-rv", "-t"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    ScratchFolder one;
    ScratchFolder eight;
    plant(one);
    plant(eight);
    std::vector<std::string> withOne = options;
    withOne.insert(withOne.end(), {"-j", "1", one.path()});
    std::vector<std::string> withEight = options;
    withEight.insert(withEight.end(), {"-j", "8", eight.path()});
    const RunResult a = Batch(withOne);
    const RunResult b = Batch(withEight);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(ReplacedAll(a.out, one.path(), "{root}"), ReplacedAll(b.out, eight.path(), "{root}"));
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(b.err, "");
  }
}

TEST_F(BatchTree, AProgressLineOnATerminalOnlyAndClearedAtTheEnd) {
  RunResult result = Batch({"-rn", root()}, true);
  EXPECT_EQ(result.out, Rooted(CheckLines(true) + "8 textures: 1 current, 6 stale, 1 refused, 0 failed in * s\n"));
  EXPECT_NE(result.err.find("\rdideroz: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" of 8 files"), std::string::npos) << result.err;
  // Cleared: the last thing on the terminal is blanks over the line and a
  // carriage return.
  ASSERT_FALSE(result.err.empty());
  const std::size_t lastReturn = result.err.find_last_of('\r', result.err.size() - 2);
  EXPECT_EQ(result.err.back(), '\r');
  EXPECT_EQ(result.err.find_first_not_of(' ', lastReturn + 1), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.out.find('\r'), std::string::npos);

  // Quiet means no progress line either.
  EXPECT_EQ(Batch({"-rnq", root()}, true).err, "");
}

}  // namespace
}  // namespace dideroz::testing
