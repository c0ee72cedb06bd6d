/*
 * Runs the platform layer on real files in scratch folders and compares contents, names and modes
 * or attributes with what each call should leave. Where a call has to fail, a FileError is
 * expected, and the folder is often looked at again to see that the old content stands and no
 * extra file was left. Replacement and the read-only mark are tested separately for POSIX modes
 * and for Windows attributes. Environment variables and processor affinity belong to more than one
 * test's surroundings, so the tests that change them depend on the order of their steps.
 */
#include "core/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/file_error.h"
#include "core/file_services.h"
#include "core/replacement.h"
#include "core/utf8_path.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

#ifdef _WIN32
// The variables the system's temporary folder comes from, first first.
const char* const kTempVariables[] = {"TMP", "TEMP"};
#else
const char* const kTempVariables[] = {"TMPDIR"};
#endif

TEST(TempFileTest, UniqueEmptyFilesInTheUsersTempFolder) {
  testing::PrivateTempDir temp;
  EXPECT_EQ(TempDirectory(), temp.path());
  // Making a name also creates the empty file, so the name is already taken when the second call
  // asks with the same prefix.
  const std::string first = MakeTempFileName("zlp");
  const std::string second = MakeTempFileName("zlp");
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(ParentFolder(path), temp.path());
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(path).filename()).substr(0, 3), "zlp");
    EXPECT_EQ(std::filesystem::file_size(PathFromUtf8(path)), 0u);
  }
  { TempFileGuard guard(first); }
  // The guard's scope has ended and taken the first file with it, so only the second is left to
  // remove.
  EXPECT_EQ(temp.List().size(), 1u);
  RemoveFileQuietly(second);

  // A temporary folder that does not exist is a failure, not a file elsewhere.
  for (const char* name : kTempVariables) {
    // On Windows both variables must change: the system turns to TEMP when TMP gives nothing, so
    // one left valid could still supply a folder.
    testing::SetEnvironment(name, temp.path() + ScratchFolder::kSeparator + "missing");
  }
  EXPECT_THROW(MakeTempFileName("zlp"), FileError);
  EXPECT_TRUE(temp.List().empty());
}

TEST(NewFileTest, NeverWritesThroughAnExistingNameOrLink) {
  ScratchFolder folder;
  const Bytes bytes = {1, 2, 3};
  WriteNewFile(folder.File("a"), bytes);
  EXPECT_EQ(ReadBytes(folder.File("a")), bytes);
  EXPECT_THROW(WriteNewFile(folder.File("a"), bytes), FileError);
  EXPECT_EQ(ReadBytes(folder.File("a")), bytes);
#ifndef _WIN32
  // The link's target does not exist, so a write that followed the link would create it. Its
  // absence afterwards shows that creation stopped at the link itself.
  ASSERT_EQ(::symlink(folder.File("target").c_str(), folder.File("link").c_str()), 0);
  EXPECT_THROW(WriteNewFile(folder.File("link"), bytes), FileError);
  EXPECT_FALSE(std::filesystem::exists(folder.File("target")));
#endif
}

TEST(NewFileTest, BelowAFolderThroughRealFoldersOnly) {
  ScratchFolder folder;
  const std::string out = folder.File("out");
  const Bytes bytes = {7, 8};
  // Neither "out" nor the two folders below it exist yet, so the call has to make each level
  // before the file.
  CreateFileBelow(out, "x/y z/t\xC3\xA4.ace", bytes);
  EXPECT_EQ(ReadBytes(out + "/x/y z/t\xC3\xA4.ace"), bytes);
  // Here "x" is left from the call before, and an existing real folder is entered as it stands.
  CreateFileBelow(out, "x/u.ace", bytes);
  EXPECT_EQ(ReadBytes(out + "/x/u.ace"), bytes);

  // Dot parts, empty parts and an empty name are refused as names; the last two fail because a
  // file is already there, once as the target and once where a folder is needed.
  std::vector<std::string> refused = {"../t.ace", "x/../t.ace", "./t.ace", "x//t.ace",
                                      "x/", "", "x/u.ace", "x/u.ace/v.ace"};
  std::filesystem::create_directory(PathFromUtf8(folder.File("elsewhere")));
#ifndef _WIN32
  // The folder behind the link exists and could take the file, so the link alone is the ground for
  // refusal.
  ASSERT_EQ(::symlink(folder.File("elsewhere").c_str(), (out + "/planted").c_str()), 0);
  refused.push_back("planted/t.ace");
#endif
  for (const std::string& relative : refused) {
    EXPECT_THROW(CreateFileBelow(out, relative, Bytes{1}), FileError) << relative;
  }
  // A write that escaped would show up here: through the planted link in "elsewhere", or through
  // "../t.ace" right beside "out".
  EXPECT_TRUE(std::filesystem::is_empty(PathFromUtf8(folder.File("elsewhere"))));
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(folder.File("t.ace"))));
  // Still {7, 8}, although the refused call for this name brought the single byte 1.
  EXPECT_EQ(ReadBytes(out + "/x/u.ace"), bytes);
}

// The walk and a person choosing a folder list the same entries but for
// links: the walk never enters a folder behind one, while the person may
// choose it. A link that leads nowhere is a folder for neither.
TEST(FolderListingTest, ALinkToAFolderIsAFolderOnlyForThePersonChoosing) {
  namespace fs = std::filesystem;
  ScratchFolder scratch;
  fs::create_directory(PathFromUtf8(scratch.File("routes")));
  fs::create_directory(PathFromUtf8(scratch.File(".hidden")));
  WriteBytes(scratch.File("a.ace"), Bytes{1});
  // Windows may refuse links to an ordinary user; the rest holds all the same.
  std::error_code refused;
  fs::create_directory_symlink(PathFromUtf8(scratch.File("routes")),
                               PathFromUtf8(scratch.File("linked")), refused);
  // If the link could not be made, both expectations below leave it out.
  const bool linked = !refused;
#ifndef _WIN32
  fs::create_directory_symlink(PathFromUtf8(scratch.File("gone")),
                               PathFromUtf8(scratch.File("dangling")));
#endif

  std::vector<std::string> subfolders = ListSubfolders(scratch.path());
  std::sort(subfolders.begin(), subfolders.end());
  std::vector<std::string> expected = {".hidden", "routes"};
  // The names are compared sorted, and "linked" belongs between ".hidden" and "routes". The
  // dangling link is not added, as it leads to no folder.
  if (linked) expected.insert(expected.begin() + 1, "linked");
  EXPECT_EQ(subfolders, expected);

  FolderHandle folder;
  OpenFolder(scratch.path(), folder);
  // Keyed by name, so the order in which the system lists the entries does not matter.
  std::map<std::string, std::pair<FolderEntry::Kind, bool>> walked;
  for (const FolderEntry& entry : ListFolder(folder)) walked[entry.name] = {entry.kind, entry.link};
  std::map<std::string, std::pair<FolderEntry::Kind, bool>> expectedWalk = {
      {".hidden", {FolderEntry::Kind::Folder, false}},
      {"routes", {FolderEntry::Kind::Folder, false}},
      {"a.ace", {FolderEntry::Kind::File, false}}};
  // The kind is Other and not Folder, which is what keeps a walk that enters only folders from
  // following the link.
  if (linked) expectedWalk["linked"] = {FolderEntry::Kind::Other, true};
#ifndef _WIN32
  expectedWalk["dangling"] = {FolderEntry::Kind::File, true};  // its opener says why it fails
#endif
  EXPECT_EQ(walked, expectedWalk);

  // An absent folder, or a file in its place, is reported as a failure and so is told apart from a
  // folder without subfolders.
  EXPECT_THROW(ListSubfolders(scratch.File("missing")), FileError);
  EXPECT_THROW(ListSubfolders(scratch.File("a.ace")), FileError);
}

#ifndef _WIN32
// Masks off the file type: a regular file's st_mode of 0100604 becomes 0604. Since stat follows
// links, a link gives its target's mode. If stat fails, the expectation is recorded and the zeroed
// struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(ReplaceTest, AtomicKeepsModeFollowsLinksHonoursReadOnly) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes(100, 1));
  // An unusual mode, so that finding it afterwards shows it was carried over and did not come from
  // the defaults for new files.
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  ReplaceFileAtomically(path, Bytes{9, 9});
  EXPECT_EQ(ReadBytes(path), (Bytes{9, 9}));
  EXPECT_EQ(ModeOf(path), 0604u);

  // The target is relative to the link's own folder. The new bytes must land in "t.ace" while the
  // link stays a link; renaming over the link would turn it into a plain file.
  ASSERT_EQ(::symlink("t.ace", folder.File("link").c_str()), 0);
  ReplaceFileAtomically(folder.File("link"), Bytes{7});
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link")));
  EXPECT_EQ(ReadBytes(path), Bytes{7});

  // A rename over a file needs write permission on the folder, not on the file, so 0444 alone
  // would not stop one. The replacement has to check the mark itself.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_THROW(ReplaceFileAtomically(path, Bytes{5}), FileError);
  EXPECT_EQ(ReadBytes(path), Bytes{7});
  EXPECT_THROW(ReplaceFileAtomically(folder.File("missing"), Bytes{5}), FileError);
  // Only the two names made by the test remain, so neither the successful replacements nor the
  // refused ones left a fresh file.
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"link", "t.ace"}));
}

TEST(ReadOnlyMarkTest, IsTheOwnersWriteBit) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes{1});
  // No write bit is set for anyone. Clearing the mark adds 0200 for the owner, which gives 0755
  // and not 0777.
  ASSERT_EQ(::chmod(path.c_str(), 0555), 0);
  EXPECT_TRUE(IsMarkedReadOnly(path));
  ClearReadOnlyMark(path);
  EXPECT_FALSE(IsMarkedReadOnly(path));
  EXPECT_EQ(ModeOf(path), 0755u);  // only the owner's write bit was added
  EXPECT_THROW(IsMarkedReadOnly(folder.File("missing")), FileError);
}
#endif

TEST(EnvironmentTest, EntriesSplitAtTheFirstEquals) {
  // The value has an equals sign of its own. Splitting at the last one would give the name
  // "DIDEROZ_TEST_ENTRY=a", and the search below would not find the entry.
  testing::SetEnvironment("DIDEROZ_TEST_ENTRY", "a=b \xc3\xa4");  // a letter outside ASCII
  bool found = false;
  for (const auto& [name, value] : EnvironmentEntries()) {
    // Windows keeps entries such as "=C:=C:\work" for the current folder of each drive. Split at
    // the first equals sign they would have an empty name, so they must not appear in the list.
    EXPECT_FALSE(name.empty()) << value;
    if (name == "DIDEROZ_TEST_ENTRY") {
      found = true;
      EXPECT_EQ(value, "a=b \xc3\xa4");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(EnvironmentValue("DIDEROZ_TEST_ENTRY"), "a=b \xc3\xa4");
  testing::SetEnvironment("DIDEROZ_TEST_ENTRY", "");
  // An empty value still counts as set; only after the variable is removed does the lookup hold no
  // value.
  EXPECT_EQ(EnvironmentValue("DIDEROZ_TEST_ENTRY"), "");
  testing::UnsetEnvironment("DIDEROZ_TEST_ENTRY");
  EXPECT_FALSE(EnvironmentValue("DIDEROZ_TEST_ENTRY"));
}

// A program started under taskset, or in a container given some of the
// machine's cores, must not count the others.
TEST(ProcessorCountTest, OnlyTheProcessorsTheProcessMayRunOn) {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_NE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system), 0);
  // Adding one to the complement leaves just the lowest set bit in common with the mask: 1100 and
  // 0100 give 0100.
  const DWORD_PTR one = process & (~process + 1);  // the lowest processor allowed
  ASSERT_NE(::SetProcessAffinityMask(::GetCurrentProcess(), one), 0);
  EXPECT_EQ(UsableProcessorCount(), 1);
  // The mask holds for the whole process, so later tests would be confined to one processor if it
  // were not put back.
  ASSERT_NE(::SetProcessAffinityMask(::GetCurrentProcess(), process), 0);
#else
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&all));
  // Processor 0 need not be in the set. With processors 2 and 3 allowed, the search stops at 2,
  // which can then be asked for.
  std::size_t first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // The count was already asked for above, so a number remembered from that first call would fail
  // here.
  EXPECT_EQ(UsableProcessorCount(), 1);
  // Widens the affinity again, so that what runs later on this thread is not held to one
  // processor.
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
#endif
}

#ifdef _WIN32
// If the call fails, INVALID_FILE_ATTRIBUTES comes back as it is, with every bit set.
DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(WidePath(path).c_str());
}

// Sets the whole group of bits and does not add to those present. A failed ASSERT_NE leaves only
// this helper, so the calling test records the failure and goes on.
void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_NE(::SetFileAttributesW(WidePath(path).c_str(), attributes), 0) << path;
}

// Comparisons are masked with these bits because the system may report others of its own, such as
// FILE_ATTRIBUTE_NORMAL.
constexpr DWORD kUserBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

TEST(ReplaceTest, AtomicKeepsTheAttributeBitsAndHonoursReadOnly) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes(100, 1));
  SetAttributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ReplaceFileAtomically(path, Bytes{9, 9});
  EXPECT_EQ(ReadBytes(path), (Bytes{9, 9}));
  EXPECT_EQ(AttributesOf(path) & kUserBits, DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});

  SetAttributes(path, FILE_ATTRIBUTE_NORMAL);
  ReplaceFileAtomically(path, Bytes{8});
  // Windows may set the archive bit on a file that is written, so it is masked out; no other user
  // bit may appear.
  EXPECT_EQ(AttributesOf(path) & kUserBits & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}, 0u);

  // Refused until the mark is cleared, and then only that bit goes.
  SetAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
  // Read back, not taken from the constants above, so that bits added by the system are part of
  // the later comparisons too.
  const DWORD marked = AttributesOf(path);
  EXPECT_THROW(ReplaceFileAtomically(path, Bytes{5}), FileError);
  EXPECT_EQ(ReadBytes(path), Bytes{8});
  EXPECT_EQ(AttributesOf(path), marked);
  EXPECT_TRUE(IsMarkedReadOnly(path));
  ClearReadOnlyMark(path);
  EXPECT_FALSE(IsMarkedReadOnly(path));
  EXPECT_EQ(AttributesOf(path), marked & ~DWORD{FILE_ATTRIBUTE_READONLY});
  // The same call with the same byte now works, so the mark was what had stopped it.
  ReplaceFileAtomically(path, Bytes{5});
  EXPECT_EQ(ReadBytes(path), Bytes{5});
  EXPECT_EQ(AttributesOf(path) & kUserBits & ~DWORD{FILE_ATTRIBUTE_ARCHIVE},
            DWORD{FILE_ATTRIBUTE_SYSTEM});

  // Each of the three calls reports an absent file as a failure, and the listing shows that none
  // of them created it.
  EXPECT_THROW(ReplaceFileAtomically(folder.File("missing"), Bytes{5}), FileError);
  EXPECT_THROW(IsMarkedReadOnly(folder.File("missing")), FileError);
  EXPECT_THROW(ClearReadOnlyMark(folder.File("missing")), FileError);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
}

TEST(ReplaceTest, ADroppedReplacementLeavesTheTextureAndNoFreshFile) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes{1, 2});
  {
    // The scope ends without Commit, so the destructor has to remove the fresh file. Until Commit,
    // Write touches only that file and not the texture.
    AtomicReplacement replacement(path);
    replacement.Write(Bytes{3});
  }
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2}));
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
}

TEST(ReplaceTest, ATextureHeldOpenByAnotherProgramIsLeftAsItWas) {
  ScratchFolder folder;
  const std::string path = folder.File("t.ace");
  WriteBytes(path, Bytes{1, 2});
  // As a program that opens a file and lets others read and write it but
  // not delete or rename it (a simulator that has the route loaded).
  const auto hold = [&path] {
    // FILE_SHARE_DELETE is left out of the share mode. While this handle is open, Windows
    // therefore refuses others the delete access that renaming or deleting the file needs.
    return ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  };
  {
    // Held before the rebuild starts: refused at once.
    const HANDLE holder = hold();
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The braces matter: with parentheses the statement would declare a new variable called path
    // instead of building a replacement from the existing one.
    EXPECT_THROW(AtomicReplacement{path}, FileError);
    ::CloseHandle(holder);
  }
  {
    // Taken while the new content is written: refused when it is put in place.
    AtomicReplacement replacement(path);
    replacement.Write(Bytes{3});
    const HANDLE holder = hold();
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The file was free when the replacement was built, so the check made there cannot cover this
    // holder; Commit has to fail on its own and leave the old bytes.
    EXPECT_THROW(replacement.Commit(), FileError);
    ::CloseHandle(holder);
  }
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2}));
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
  // With both holders closed the file can be replaced, which shows that the refused attempts kept
  // no handle that would block it.
  ReplaceFileAtomically(path, Bytes{3});
  EXPECT_EQ(ReadBytes(path), Bytes{3});
}

TEST(WindowsPathTest, LettersOutsideAsciiAndLongPathsReachTheFile) {
  ScratchFolder folder;
  // "Zäune und Brücken", a check mark and two CJK letters, in UTF-8.
  const std::string name = "Z\xc3\xa4une und Br\xc3\xbc" "cken \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac.ace";
  std::string deep = folder.path();
  // Each round adds 26 characters until the path has at least 300, past the classic limit of 260.
  // CreateDirectoryW makes one level at a time, so every folder is created before the next is
  // appended.
  while (deep.size() < 300) {
    deep += "\\a folder with a long name";
    ASSERT_NE(::CreateDirectoryW(WidePath(deep).c_str(), nullptr), 0) << deep.size();
  }
  for (const std::string& where : {folder.path(), deep}) {
    SCOPED_TRACE(where.size());
    const std::string path = where + "\\" + name;
    WriteNewFile(path, Bytes{1, 2});
    EXPECT_TRUE(IsRegularFile(path));
    EXPECT_FALSE(IsRegularFile(where));
    EXPECT_EQ(ReadWholeFile(path), (Bytes{1, 2}));
    ReplaceFileAtomically(path, Bytes{3});
    EXPECT_EQ(ReadWholeFile(path), Bytes{3});
    SetAttributes(path, FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(IsMarkedReadOnly(path));
    ClearReadOnlyMark(path);
    EXPECT_FALSE(IsMarkedReadOnly(path));
    const std::string temporary = CreateUniqueFile(where, "zlp");
    EXPECT_EQ(ParentFolder(temporary), where);
    // Must go before the listing at the end, which expects only the texture and the first
    // long-named folder.
    RemoveFileQuietly(temporary);
    EXPECT_FALSE(IsRegularFile(temporary));
  }
  // The name arrives in the folder as it was written, not through a code page.
  EXPECT_EQ(folder.List(), (std::vector<std::string>{name, "a folder with a long name"}));
}

TEST(WindowsPathTest, TheFolderPartOfAPath) {
  // The root keeps its backslash because "C:" alone means the current folder of that drive. So
  // "C:\a.ace" gives "C:\", while "C:a.ace" gives "C:". A bare name gives ".", and slashes of
  // either kind stay as written.
  const std::pair<const char*, const char*> rows[] = {
      {"C:\\Textures\\a.ace", "C:\\Textures"},
      {"C:\\a.ace", "C:\\"},
      {"C:a.ace", "C:"},
      {"a.ace", "."},
      {"\\a.ace", "\\"},
      {"C:/Textures/a.ace", "C:/Textures"},
      {"\\\\server\\share\\a.ace", "\\\\server\\share"},
  };
  for (const auto& [path, folder] : rows) EXPECT_EQ(ParentFolder(path), folder) << path;
}

TEST(WindowsPathTest, TheSystemsOwnReasonInItsWords) {
  EXPECT_NE(SystemErrorText(ERROR_FILE_NOT_FOUND), "");
  // Windows ends its message texts with a line break, which has to be cut off before the text is
  // used as a reason.
  EXPECT_NE(SystemErrorText(ERROR_FILE_NOT_FOUND).back(), '\n');
  try {
    // The folder is absent as well as the file, so Windows answers ERROR_PATH_NOT_FOUND and not
    // ERROR_FILE_NOT_FOUND.
    ReadWholeFile("C:\\no such folder\\t.ace");
    // Reached only when nothing is thrown; without it the test would pass without having checked
    // the reason.
    ADD_FAILURE() << "a missing file was read";
  } catch (const FileError& error) {
    EXPECT_EQ(error.reason(), SystemErrorText(ERROR_PATH_NOT_FOUND));
  }
}
#endif

}  // namespace
}  // namespace dideroz
