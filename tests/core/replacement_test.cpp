// Replacing a file in this process: which road is taken, what the file
// keeps, and what each failure leaves and says. The runs that need a signal,
// a kill, a mount or another user are in tests/cli/rebuild_process_test.cpp.
#include "core/replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/file_error.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Clears the test's fault when a test ends, however it ends.
struct FaultGuard {
  explicit FaultGuard(RewriteFault fault) { SetRewriteFaultForTesting(std::move(fault)); }
  ~FaultGuard() { SetRewriteFaultForTesting(nullptr); }
};

// A file with a second name is rewritten in place: both names see the new
// content, longer or shorter than the old, and nothing else is left.
TEST(ReplacementTest, AHardLinkedFileStaysShared) {
  for (const std::size_t newLength : {std::size_t{10}, std::size_t{3u << 20}}) {
    SCOPED_TRACE(newLength);
    ScratchFolder folder;
    const std::string path = folder.File("t.ace");
    WriteBytes(path, Bytes(1000, 1));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(::link(path.c_str(), folder.File("u.ace").c_str()), 0);
    const ino_t inode = StatOf(path).st_ino;

    Bytes content(newLength);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    AtomicReplacement replacement(path);
    EXPECT_TRUE(replacement.RewritesInPlace());
    replacement.Write(std::span(content).first(newLength / 2));
    replacement.Write(std::span(content).subspan(newLength / 2));
    replacement.Commit();

    EXPECT_TRUE(ReadBytes(path) == content);
    EXPECT_TRUE(ReadBytes(folder.File("u.ace")) == content);
    const struct stat info = StatOf(path);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"t.ace", "u.ace"}));
  }
}

// Where the process may give a new file the owner and group (as root), the
// file is replaced by a new one that has them, and its mode.
TEST(ReplacementTest, ANewFileKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes(100, 1));
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  AtomicReplacement replacement(path);
  EXPECT_FALSE(replacement.RewritesInPlace());
  replacement.Write(Bytes{9, 9});
  replacement.Commit();
  EXPECT_EQ(ReadBytes(path), (Bytes{9, 9}));
  const struct stat info = StatOf(path);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
}

// A rewrite in place that fails puts the old bytes back and removes the
// backup; only when that fails too is the backup kept, and the message says
// where it is. Either way the message names the file as the caller gave it.
TEST(ReplacementTest, AFailedRewriteInPlaceNamesTheBackupOnlyWhenItIsNeeded) {
  const Bytes old(5000, 3);
  const Bytes fresh(7000, 4);
  for (const bool restoreFails : {false, true}) {
    SCOPED_TRACE(restoreFails ? "the old bytes cannot be put back" : "the old bytes are put back");
    ScratchFolder folder;
    const std::string path = folder.File("t.ace");
    WriteBytes(path, old);
    ASSERT_EQ(::link(path.c_str(), folder.File("u.ace").c_str()), 0);
    FaultGuard fault([restoreFails](int attempt) { return attempt == 1 || restoreFails ? ENOSPC : 0; });
    try {
      ReplaceFileAtomically(path, fresh);
      ADD_FAILURE() << "the failure was not reported";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), path);
      const std::string reason = std::strerror(ENOSPC);
      if (!restoreFails) {
        EXPECT_EQ(error.reason(), reason);
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(folder.List(), (std::vector<std::string>{"t.ace", "u.ace"}));
        continue;
      }
      std::vector<std::string> names = folder.List();
      std::erase(names, "t.ace");
      std::erase(names, "u.ace");
      ASSERT_EQ(names.size(), 1u);
      const std::string backup = folder.File(names[0]);
      EXPECT_EQ(names[0].rfind(BackupNamePrefix("t.ace"), 0), 0u) << names[0];
      EXPECT_EQ(error.reason(), reason + "; its old content is kept in \"" + backup + "\"");
      EXPECT_EQ(ReadBytes(backup), old);
    }
  }
}

// The refusals, each naming the path as given (a link, not its target).
TEST(ReplacementTest, RefusalsNameThePathAsGiven) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes{1});
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::string link = folder.File("link.ace");
  ASSERT_EQ(::symlink("t.ace", link.c_str()), 0);
  struct Row {
    std::string path;
    std::string reason;
  };
  const Row rows[] = {
      {link, std::strerror(EACCES)},  // the read-only mark, even for root
      {folder.File("missing.ace"), std::strerror(ENOENT)},
      {folder.path(), "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    try {
      AtomicReplacement replacement(row.path);
      ADD_FAILURE() << "not refused";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), row.path);
      EXPECT_EQ(error.reason(), row.reason);
    }
  }
  EXPECT_EQ(ReadBytes(path), Bytes{1});
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"link.ace", "t.ace"}));
}

// The scratch files under the replacement: unnamed until named where the
// file system allows, named at once where it does not; a name is removed
// when the file goes, unless it was kept.
TEST(ScratchFileTest, UnnamedUntilNamedAndRemovedUnlessKept) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "named files only");
    PreferUnnamedFiles(unnamed);
    ScratchFolder folder;
    {
      ScratchFile file;
      ASSERT_EQ(CreateScratchFile(folder.path(), ".zlp", file), 0);
      ASSERT_EQ(WriteAt(file, 0, Bytes{1, 2, 3}), 0);
      EXPECT_EQ(folder.List().size(), unnamed ? 0u : 1u);
      ASSERT_EQ(NameScratch(file, folder.path(), "kept-"), 0);
      ASSERT_EQ(folder.List().size(), 1u);
      EXPECT_EQ(folder.List()[0].rfind(unnamed ? "kept-" : ".zlp", 0), 0u);
      EXPECT_EQ(file.name(), folder.File(folder.List()[0]));
    }
    EXPECT_TRUE(folder.List().empty());
    std::string keptName;
    {
      ScratchFile file;
      ASSERT_EQ(CreateScratchFile(folder.path(), "b-", file), 0);
      ASSERT_EQ(WriteAt(file, 0, Bytes{4, 5}), 0);
      ASSERT_EQ(NameScratch(file, folder.path(), "b-"), 0);
      EXPECT_TRUE(KeepScratch(file));
      keptName = file.name();
    }
    EXPECT_EQ(ReadBytes(keptName), (Bytes{4, 5}));
  }
  PreferUnnamedFiles(true);
}

}  // namespace
}  // namespace dideroz
