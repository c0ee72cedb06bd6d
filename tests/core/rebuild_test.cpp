/*
 * Checks how file access is decided for missing, writable and read-only files, and that a rebuild
 * gives the same result by either of its two roads. The access cases run CheckFileAccess on real
 * files in a scratch folder, with a scripted messenger that holds the answers and records the
 * prompts, then look at the result and the write permission left on disk. The rebuild case gives
 * DiderOz two files with equal bytes, one by path alone and one with the probe's result handed
 * over, and compares what is written.
 */
#include "core/rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/file_error.h"
#include "core/utf8_path.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using testing::ScratchFolder;
using testing::ScriptedMessenger;

namespace fs = std::filesystem;

// Clears every write bit: on Windows this sets the read-only attribute.
void MarkReadOnly(const std::string& path) {
  fs::permissions(PathFromUtf8(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

bool OwnerMayWrite(const std::string& path) {
  // Only the owner's bit counts here, although MarkReadOnly clears the group's and others' bits
  // too.
  return (fs::status(PathFromUtf8(path)).permissions() & fs::perms::owner_write) !=
         fs::perms::none;
}

TEST(CheckFileAccessTest, TellsMissingFromDeclined) {
  struct Row {
    const char* name;
    bool exists;
    bool readOnly;
    bool suppress;
    std::deque<Answer> answers;
    FileAccess expected;
    std::size_t prompts;
    // Compared only where the file exists, so the value in the "missing" row has no effect.
    bool writableAfter;
  };
  // Yes and suppression both end in Ok with the file writable again, but suppression gets there
  // without a prompt; No leaves the mark in place.
  const Row rows[] = {
      {"writable", true, false, false, {}, FileAccess::Ok, 0, true},
      {"missing", false, false, false, {}, FileAccess::Missing, 0, false},
      {"read-only, yes", true, true, false, {Answer::Yes}, FileAccess::Ok, 1, true},
      {"read-only, no", true, true, false, {Answer::No}, FileAccess::Declined, 1, false},
      {"read-only, suppressed", true, true, true, {}, FileAccess::Ok, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    const std::string path = folder.File("t.ace");
    if (row.exists) {
      testing::WriteBytes(path, {1});
      if (row.readOnly) MarkReadOnly(path);
    }
    ScriptedMessenger messenger(row.answers);
    EXPECT_EQ(CheckFileAccess(path, messenger, row.suppress), row.expected);
    // An ASSERT, because front() below needs a message to be there.
    ASSERT_EQ(messenger.shown().size(), row.prompts);
    if (row.prompts != 0) {
      const Message& prompt = messenger.shown().front();
      EXPECT_EQ(prompt.text, "This file is marked as read-only.  Zelop anyway?");
      EXPECT_EQ(prompt.buttons, Buttons::YesNo);
      EXPECT_EQ(prompt.defaultAnswer, Answer::Yes);
      EXPECT_EQ(prompt.icon, Icon::None);
    }
    if (row.exists) {
      EXPECT_EQ(OwnerMayWrite(path), row.writableAfter);
    }
  }
  ScriptedMessenger messenger;
  EXPECT_EQ(CheckFileAccess("", messenger, false), FileAccess::Missing);
}

TEST(CheckFileAccessTest, AMarkThatCannotBeClearedIsAFileError) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  testing::WriteBytes(path, {1});
  MarkReadOnly(path);
  // Comes after the write and the read-only mark, which an immutable file would refuse. Declared
  // after the folder, so it is destroyed first.
  testing::ImmutableFile immutable(path);
  if (!immutable.ok()) GTEST_SKIP() << "cannot make a file immutable here";
  ScriptedMessenger messenger({Answer::Yes});
  EXPECT_THROW(CheckFileAccess(path, messenger, false), FileError);
}

// The rebuild that goes on from the probe's bytes writes what the rebuild
// from the file writes, and reads the file no more.
TEST(DiderOzTest, FromTheProbesBytesAsFromTheFile) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> plain = testing::BuildPlainAce(
      testing::IndependentChain(testing::PictureLike(32, 8, 3)), 8);
  for (const bool compressedInput : {false, true}) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(std::string(compressedInput ? "container" : "plain") + (compress ? ", compress" : ""));
      const std::string fromFile = folder.File("a.ace");
      const std::string fromProbe = folder.File("b.ace");
      const std::vector<std::uint8_t> input = compressedInput ? testing::Containerize(plain) : plain;
      // Both files are written anew in each pass, since the rebuilds of the pass before worked on
      // these same names.
      testing::WriteBytes(fromFile, input);
      testing::WriteBytes(fromProbe, input);
      const RebuildOptions options{compress, true};
      ScriptedMessenger messenger;
      ASSERT_TRUE(DiderOz(fromFile, options, messenger));
      ProbedTexture probed = ProbeForRebuild(fromProbe, true);
      ASSERT_TRUE(probed.accepted);
      ASSERT_TRUE(DiderOz(fromProbe, options, messenger, std::move(probed)));
      EXPECT_EQ(testing::ReadBytes(fromProbe), testing::ReadBytes(fromFile));
      // One messenger serves both rebuilds, so an empty list means that neither showed a message.
      EXPECT_TRUE(messenger.shown().empty());
    }
  }
}

}  // namespace
}  // namespace dideroz
