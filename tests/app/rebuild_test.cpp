/*
 * Drives the access check and the rebuild on real files in scratch folders, with scripted answers
 * standing in for the user. The access check runs through a table of file states, comparing the
 * result, the prompt shown and the owner's write bit left on disk. The rebuild is then run on one
 * path, first holding a texture and then a single byte, and finally on a path with no file.
 */
#include "app/rebuild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/file_error.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using testing::ScratchFolder;
using testing::ScriptedMessenger;

TEST(CheckFileAccessTest, TellsMissingFromDeclined) {
  struct Row {
    const char* name;
    bool exists;
    mode_t mode;
    bool suppress;
    std::deque<Answer> answers;
    FileAccess expected;
    std::size_t prompts;
    // Not looked at in the row without a file, which has no mode to read.
    bool writableAfter;
  };
  const Row rows[] = {
      {"writable", true, 0644, false, {}, FileAccess::Ok, 0, true},
      {"missing", false, 0644, false, {}, FileAccess::Missing, 0, false},
      {"read-only, yes", true, 0444, false, {Answer::Yes}, FileAccess::Ok, 1, true},
      {"read-only, no", true, 0444, false, {Answer::No}, FileAccess::Declined, 1, false},
      {"read-only, suppressed", true, 0444, true, {}, FileAccess::Ok, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    const std::string path = folder.File("t.ace");
    if (row.exists) {
      // Written before the mode is set: at 0444 an ordinary user could no longer open it for
      // writing.
      testing::WriteBytes(path, {1});
      ::chmod(path.c_str(), row.mode);
    }
    ScriptedMessenger messenger(row.answers);
    EXPECT_EQ(CheckFileAccess(path, messenger, row.suppress), row.expected);
    // Ends the test on a mismatch, so front() below is not reached with an empty list.
    ASSERT_EQ(messenger.shown().size(), row.prompts);
    if (row.prompts != 0) {
      const Message& prompt = messenger.shown().front();
      EXPECT_EQ(prompt.text, "This file is marked as read-only.  Zelop anyway?");
      EXPECT_EQ(prompt.buttons, Buttons::YesNo);
      EXPECT_EQ(prompt.defaultAnswer, Answer::Yes);
      EXPECT_EQ(prompt.icon, Icon::None);
    }
    if (row.exists) {
      struct stat info {};
      ::stat(path.c_str(), &info);
      // Consent must change the file itself: 0444 answered Yes gains the owner's write bit,
      // answered No stays without it.
      EXPECT_EQ((info.st_mode & S_IWUSR) != 0, row.writableAfter);
    }
  }
  ScriptedMessenger messenger;
  // An empty path counts as missing and is not an error.
  EXPECT_EQ(CheckFileAccess("", messenger, false), FileAccess::Missing);
}

TEST(DiderOzTest, ReplacesOnlyOnSuccess) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  const PixelArray top = testing::PictureLike(16, 8);
  testing::WriteBytes(path, testing::BuildPlainAce({top}, 8));
  ScriptedMessenger messenger;
  // 16 x 16 without mips is not what the probe admits, but the rebuild
  // itself gives any power-of-two texture its full chain.
  EXPECT_TRUE(DiderOz(path, RebuildOptions{true, false}, messenger));
  const auto out = testing::ReadBytes(path);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "SIMISA@F");
  // Only the lengths are compared: the single 16 x 16 level must have grown to the size of a full
  // chain.
  EXPECT_EQ(testing::Uncontainerize(out).size(), testing::BuildPlainAce(testing::IndependentChain(top), 8).size());

  testing::WriteBytes(path, {'x'});
  // Unusable content is reported by the return value, an absent file by an exception.
  EXPECT_FALSE(DiderOz(path, RebuildOptions{}, messenger));
  EXPECT_THROW(DiderOz(folder.File("missing.ace"), RebuildOptions{}, messenger), FileError);
}

}  // namespace
}  // namespace dideroz
