// A texture opened once for its read, rebuild and replacement: special
// files are never waited on, a rebuild locks the file against other runs,
// and a name that no longer refers to the file that was read is never
// written over. Folders held open are listed at any path length.
#include "core/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/file_commands.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/probe.h"
#include "core/rebuild.h"
#include "core/replacement.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dideroz {
namespace {

using testing::ScratchFolder;
using testing::ScriptedMessenger;
using Bytes = std::vector<std::uint8_t>;

// A texture whose lower levels are stale, so a rebuild changes it.
Bytes StaleTexture() {
  std::vector<PixelArray> chain = testing::IndependentChain(testing::PictureLike(32, 8, 3));
  for (std::size_t i = 1; i < chain.size(); ++i) std::fill(chain[i].data(), chain[i].data() + chain[i].size(), 0x55);
  return testing::BuildPlainAce(chain, 8);
}

std::string ReasonOf(const std::string& path, TextureUse use) {
  try {
    TextureHandle texture;
    OpenTexture(path, use, texture);
  } catch (const FileError& error) {
    return error.reason();
  }
  return "";
}

TEST(OpenTextureTest, ARebuildLocksTheFileAgainstAnotherRebuildButNotAgainstReading) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  testing::WriteBytes(path, StaleTexture());
  SetTextureLockWait(100);
  {
    TextureHandle first;
    OpenTexture(path, TextureUse::Rebuild, first);
    EXPECT_EQ(ReasonOf(path, TextureUse::Rebuild), kHeldByAnotherReason);
    EXPECT_EQ(ReasonOf(path, TextureUse::Read), "");
    ScriptedMessenger messenger;
    EXPECT_FALSE(RebuildAndReport(path, RebuildOptions{true, false}, messenger));
    ASSERT_EQ(messenger.Texts().size(), 1u);
    EXPECT_NE(messenger.Texts()[0].find(kHeldByAnotherReason), std::string::npos);
    EXPECT_EQ(testing::ReadBytes(path), StaleTexture());
  }
  EXPECT_EQ(ReasonOf(path, TextureUse::Rebuild), "");

  // A rebuild that ends while another waits: the waiter opens what the
  // first one put in place.
  SetTextureLockWait(10000);
  ScriptedMessenger messenger;
  ProbedTexture probed = ProbeForRebuild(path, false);
  ASSERT_TRUE(probed.accepted);
  std::thread second([&] {
    TextureHandle waiter;
    OpenTexture(path, TextureUse::Rebuild, waiter);
    EXPECT_EQ(testing::ReadBytes(path).size(), waiter.length());
    InputFile input(waiter, path);
    Bytes read(static_cast<std::size_t>(waiter.length()));
    input.ReadExactly(read);
    EXPECT_NE(read, StaleTexture());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(DiderOz(path, RebuildOptions{false, false}, messenger, std::move(probed)));
  second.join();
  EXPECT_TRUE(messenger.shown().empty());
}

// The folder listing asks the system at any length: a path beyond Windows'
// old limit of 260 and POSIX's PATH_MAX lists its own folder, never another.
TEST(OpenTextureTest, DeepFoldersAreMadeListedAndReadAtAnyLength) {
  ScratchFolder root;
  FolderHandle folder;
  OpenFolder(root.path(), folder);
  std::string path = root.path();
#ifdef _WIN32
  const int depth = 4;  // past 260 characters
#else
  const int depth = 50;  // past 5000 bytes
#endif
  for (int i = 0; i < depth; ++i) {
    const std::string name = std::string(99, static_cast<char>('a' + i % 26)) + std::to_string(i % 10);
    FolderHandle below;
    OpenSubfolder(folder, name, true, below);
    folder = std::move(below);
    path += ScratchFolder::kSeparator + name;
  }
  CreateFileAtomically(folder.ref(), "deep.ace", StaleTexture());
  FolderHandle reopened;
  OpenFolder(path, reopened);
  const std::vector<FolderEntry> entries = ListFolder(reopened);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "deep.ace");
  EXPECT_EQ(entries[0].kind, FolderEntry::Kind::File);
  const std::string texture = path + ScratchFolder::kSeparator + "deep.ace";
  EXPECT_EQ(ReadWholeFile(texture), StaleTexture());
  ScriptedMessenger messenger;
  EXPECT_TRUE(DiderOz(texture, RebuildOptions{true, false}, messenger)) << messenger.Texts().front();
  EXPECT_NE(ReadWholeFile(texture), StaleTexture());
}

#ifndef _WIN32

TEST(OpenTextureTest, SpecialFilesAreRefusedWithoutWaiting) {
  ScratchFolder folder;
  const std::string fifo = folder.File("pipe.ace");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::symlink(fifo.c_str(), folder.File("link.ace").c_str());
  // Bounded: a regression would wait for a writer that never comes.
  ::alarm(20);
  for (const char* name : {"pipe.ace", "link.ace"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReasonOf(folder.File(name), TextureUse::Read), "not a regular file");
    EXPECT_EQ(ReasonOf(folder.File(name), TextureUse::Rebuild), "not a regular file");
    EXPECT_THROW(ReadWholeFile(folder.File(name)), FileError);
  }
  EXPECT_EQ(ReasonOf(folder.path(), TextureUse::Read), "not a regular file");
  EXPECT_EQ(ReasonOf(folder.path() + "/", TextureUse::Read), "not a regular file");
  EXPECT_EQ(ReasonOf(folder.File("none.ace/"), TextureUse::Read), "No such file or directory");
  ::alarm(0);
}

// Whatever takes the texture's name after it was read, the rebuild refuses
// to write, on the road that replaces the file and on the one that rewrites
// it in place (a second name), and nothing outside is touched.
TEST(OpenTextureTest, ANameThatNoLongerRefersToTheFileReadIsNeverWritten) {
  struct Row {
    const char* name;
    void (*swap)(const std::string& texture, const std::string& outside);
  };
  const Row rows[] = {
      {"a link to a file outside",
       [](const std::string& texture, const std::string& outside) {
         ASSERT_EQ(::unlink(texture.c_str()), 0);
         ASSERT_EQ(::symlink(outside.c_str(), texture.c_str()), 0);
       }},
      {"another file",
       [](const std::string& texture, const std::string&) {
         testing::WriteBytes(texture + ".new", StaleTexture());
         ASSERT_EQ(::rename((texture + ".new").c_str(), texture.c_str()), 0);
       }},
      {"a fifo",
       [](const std::string& texture, const std::string&) {
         ASSERT_EQ(::unlink(texture.c_str()), 0);
         ASSERT_EQ(::mkfifo(texture.c_str(), 0600), 0);
       }},
      {"new content in the same file",
       [](const std::string& texture, const std::string&) {
         testing::WriteBytes(texture, StaleTexture());
       }},
  };
  for (const Row& row : rows) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (inPlace ? ", in place" : ", replaced"));
      ScratchFolder folder;
      ScratchFolder elsewhere;
      const std::string texture = folder.File("t.ace");
      const std::string outside = elsewhere.File("victim.ace");
      testing::WriteBytes(texture, StaleTexture());
      testing::WriteBytes(outside, StaleTexture());
      if (inPlace) {
        ASSERT_EQ(::link(texture.c_str(), folder.File("second.ace").c_str()), 0);
      }
      ProbedTexture probed = ProbeForRebuild(texture, false);
      ASSERT_TRUE(probed.accepted);
      row.swap(texture, outside);
      ScriptedMessenger messenger;
      EXPECT_FALSE(RebuildAndReport(texture, RebuildOptions{true, false}, messenger, std::move(probed)));
      ASSERT_EQ(messenger.Texts().size(), 1u);
      EXPECT_NE(messenger.Texts()[0].find("replaced or changed while it was being rebuilt"), std::string::npos)
          << messenger.Texts()[0];
      EXPECT_EQ(testing::ReadBytes(outside), StaleTexture());
      if (inPlace) {
        EXPECT_EQ(testing::ReadBytes(folder.File("second.ace")), StaleTexture());
      }
      EXPECT_EQ(elsewhere.List(), std::vector<std::string>{"victim.ace"});
      std::vector<std::string> expected = {"t.ace"};
      if (inPlace) expected.insert(expected.begin(), "second.ace");
      EXPECT_EQ(folder.List(), expected);
    }
  }
}

// A texture opened read-only for its mark holds only a shared lock; once
// the mark is cleared (-f) it is held exclusively like any other. Run as an
// ordinary user, for whom the mark really keeps the file from being opened
// for writing.
TEST(OpenTextureTest, ClearingTheMarkTakesTheExclusiveLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
  constexpr uid_t kNobody = 65534;
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  testing::WriteBytes(path, StaleTexture());
  ASSERT_EQ(::chown(folder.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(77);
    SetTextureLockWait(50);
    try {
      TextureHandle texture;
      OpenTexture(path, TextureUse::Rebuild, texture);
      if (!IsMarkedReadOnly(texture, path)) ::_exit(2);
      {
        // Two runs that both opened it while it was marked: the first to
        // clear the mark may not go on while the other holds it.
        TextureHandle other;
        OpenTexture(path, TextureUse::Rebuild, other);
        try {
          ClearReadOnlyMark(texture, path);
          ::_exit(3);
        } catch (const FileError& error) {
          if (error.reason() != kHeldByAnotherReason) ::_exit(4);
        }
      }
      OpenTexture(path, TextureUse::Rebuild, texture);
      ClearReadOnlyMark(texture, path);
      if (ReasonOf(path, TextureUse::Rebuild) != kHeldByAnotherReason) ::_exit(5);
      AtomicReplacement replacement(path, &texture);
      replacement.Write(StaleTexture());
      replacement.Commit();
    } catch (const FileError&) {
      ::_exit(6);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A symbolic link named by the user is resolved once: its target is
// rebuilt and the link stays.
TEST(OpenTextureTest, ALinkNamedByTheUserIsResolvedOnce) {
  ScratchFolder folder;
  ScratchFolder targets;
  const std::string target = targets.File("real.ace");
  testing::WriteBytes(target, StaleTexture());
  // Relative, so it is resolved against the link's own folder.
  const std::string relative = "../" + targets.path().substr(targets.path().rfind('/') + 1) + "/real.ace";
  ASSERT_EQ(::symlink(relative.c_str(), folder.File("t.ace").c_str()), 0);
  ScriptedMessenger messenger;
  ASSERT_TRUE(DiderOz(folder.File("t.ace"), RebuildOptions{true, false}, messenger));
  EXPECT_NE(testing::ReadBytes(target), StaleTexture());
  struct stat info {};
  ASSERT_EQ(::lstat(folder.File("t.ace").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

#endif

// A name as long as the system allows is rebuilt in place: its backup's
// name is cut and carries a hash of the whole name.
TEST(BackupNameTest, LongNamesGiveDistinctBackupNamesWithinTheLimit) {
  const std::string a = std::string(246, 'x') + ".ace";
  const std::string b = std::string(240, 'x') + "y" + std::string(5, 'x') + ".ace";
  const std::string umlauts = std::string(1, 'u') + [] {
    std::string text;
    for (int i = 0; i < 120; ++i) text += "\xc3\xbc";
    return text;
  }() + ".ace";
  for (const std::string& name : {a, b, umlauts}) {
    const std::string prefix = BackupNamePrefix(name);
    EXPECT_LE(prefix.size() + 6, 255u);
    EXPECT_NE(prefix.find(".dideroz-backup-"), std::string::npos);
    // Cut at a character's start, so the name stays valid UTF-8.
    const std::size_t cut = prefix.find('~');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_NE(static_cast<unsigned char>(name[cut]) & 0xC0, 0x80);
  }
  EXPECT_NE(BackupNamePrefix(a), BackupNamePrefix(b));
  EXPECT_EQ(BackupNamePrefix("short.ace"), "short.ace.dideroz-backup-");

  ScratchFolder folder;
  const std::string texture = folder.File(a);
  testing::WriteBytes(texture, StaleTexture());
#ifndef _WIN32
  ASSERT_EQ(::link(texture.c_str(), folder.File("second.ace").c_str()), 0);  // the in-place road
#endif
  ScriptedMessenger messenger;
  ASSERT_TRUE(DiderOz(texture, RebuildOptions{true, false}, messenger)) << messenger.Texts().front();
  EXPECT_NE(testing::ReadBytes(texture), StaleTexture());
#ifndef _WIN32
  EXPECT_EQ(testing::ReadBytes(folder.File("second.ace")), testing::ReadBytes(texture));
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"second.ace", a}));
#endif
}

}  // namespace
}  // namespace dideroz
