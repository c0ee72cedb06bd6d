#include "core/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/file_error.h"
#include "core/file_services.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(TempFileTest, UniqueEmptyFilesInTheUsersTempFolder) {
  testing::PrivateTempDir temp;
  const std::string first = MakeTempFileName("zlp");
  const std::string second = MakeTempFileName("zlp");
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(ParentFolder(path), temp.path());
    EXPECT_EQ(std::filesystem::path(path).filename().string().substr(0, 3), "zlp");
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
  }
  { TempFileGuard guard(first); }
  EXPECT_EQ(temp.List().size(), 1u);
  RemoveFileQuietly(second);

  ::setenv("TMPDIR", (temp.path() + "/missing").c_str(), 1);
  EXPECT_THROW(MakeTempFileName("zlp"), FileError);
}

TEST(NewFileTest, NeverWritesThroughAnExistingNameOrLink) {
  ScratchFolder folder;
  const Bytes bytes = {1, 2, 3};
  WriteNewFile(folder.File("a"), bytes);
  EXPECT_EQ(ReadBytes(folder.File("a")), bytes);
  EXPECT_THROW(WriteNewFile(folder.File("a"), bytes), FileError);
  ASSERT_EQ(::symlink(folder.File("target").c_str(), folder.File("link").c_str()), 0);
  EXPECT_THROW(WriteNewFile(folder.File("link"), bytes), FileError);
  EXPECT_THROW(OverwriteOwnFile(folder.File("link"), bytes), FileError);
  EXPECT_FALSE(std::filesystem::exists(folder.File("target")));
}

TEST(ReplaceTest, AtomicKeepsModeFollowsLinksHonoursReadOnly) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes(100, 1));
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  ReplaceFileAtomically(path, Bytes{9, 9});
  EXPECT_EQ(ReadBytes(path), (Bytes{9, 9}));
  EXPECT_EQ(ModeOf(path), 0604u);

  ASSERT_EQ(::symlink("t.ace", folder.File("link").c_str()), 0);
  ReplaceFileAtomically(folder.File("link"), Bytes{7});
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link")));
  EXPECT_EQ(ReadBytes(path), Bytes{7});

  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_THROW(ReplaceFileAtomically(path, Bytes{5}), FileError);
  EXPECT_EQ(ReadBytes(path), Bytes{7});
  EXPECT_THROW(ReplaceFileAtomically(folder.File("missing"), Bytes{5}), FileError);
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"link", "t.ace"}));
}

TEST(ReadOnlyMarkTest, IsTheOwnersWriteBit) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes{1});
  ASSERT_EQ(::chmod(path.c_str(), 0555), 0);
  EXPECT_TRUE(IsMarkedReadOnly(path));
  ClearReadOnlyMark(path);
  EXPECT_FALSE(IsMarkedReadOnly(path));
  EXPECT_EQ(ModeOf(path), 0755u);  // only the owner's write bit was added
  EXPECT_THROW(IsMarkedReadOnly(folder.File("missing")), FileError);
}

TEST(EnvironmentTest, EntriesSplitAtTheFirstEquals) {
  ::setenv("DIDEROZ_TEST_ENTRY", "a=b", 1);
  bool found = false;
  for (const auto& [name, value] : EnvironmentEntries()) {
    if (name == "DIDEROZ_TEST_ENTRY") {
      found = true;
      EXPECT_EQ(value, "a=b");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(EnvironmentValue("DIDEROZ_TEST_ENTRY"), "a=b");
  ::unsetenv("DIDEROZ_TEST_ENTRY");
  EXPECT_FALSE(EnvironmentValue("DIDEROZ_TEST_ENTRY"));
}

}  // namespace
}  // namespace dideroz
