// Replacing a file in this process: which road is taken, what the file
// keeps, and what each failure leaves and says. The runs that need a signal,
// a kill, a mount or another user are in tests/cli/rebuild_process_test.cpp.
#include "core/replacement.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/file_error.h"
#include "core/utf8_path.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// What the system says of a file, asked here without the code under test.
struct Facts {
  std::uint64_t identity = 0;
  std::uint64_t links = 0;
  std::uint32_t mode = 0;  // permission bits; on Windows the attributes
};

#ifdef _WIN32
constexpr SystemError kDiskFull = ERROR_DISK_FULL;
constexpr SystemError kDenied = ERROR_ACCESS_DENIED;
constexpr SystemError kMissing = ERROR_FILE_NOT_FOUND;
// Windows has no unnamed files: a scratch file has its name from the start,
// in the folder's listing, and the system removes it when its handle closes.
constexpr bool kUnnamedFilesAreListed = true;

std::string Reason(SystemError error) { return SystemErrorText(static_cast<unsigned long>(error)); }

Facts FactsOf(const std::string& path) {
  Facts facts;
  const HANDLE file = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
  BY_HANDLE_FILE_INFORMATION information{};
  EXPECT_NE(::GetFileInformationByHandle(file, &information), 0) << path;
  ::CloseHandle(file);
  facts.identity = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  facts.links = information.nNumberOfLinks;
  facts.mode = information.dwFileAttributes;
  return facts;
}

void MakeHardLink(const std::string& existing, const std::string& name) {
  ASSERT_NE(::CreateHardLinkW(WidePath(name).c_str(), WidePath(existing).c_str(), nullptr), 0);
}

// The hidden attribute stands for what the user set on the file.
void MarkAsTheUsers(const std::string& path) {
  ASSERT_NE(::SetFileAttributesW(WidePath(path).c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
}
bool HasTheUsersMark(const Facts& facts) { return (facts.mode & FILE_ATTRIBUTE_HIDDEN) != 0; }

void MarkReadOnly(const std::string& path) {
  ASSERT_NE(::SetFileAttributesW(WidePath(path).c_str(), FILE_ATTRIBUTE_READONLY), 0);
}
#else
constexpr SystemError kDiskFull = ENOSPC;
constexpr SystemError kDenied = EACCES;
constexpr SystemError kMissing = ENOENT;
constexpr bool kUnnamedFilesAreListed = false;

std::string Reason(SystemError error) { return std::strerror(error); }

Facts FactsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return Facts{info.st_ino, info.st_nlink, info.st_mode & 07777u};
}

void MakeHardLink(const std::string& existing, const std::string& name) {
  ASSERT_EQ(::link(existing.c_str(), name.c_str()), 0);
}

void MarkAsTheUsers(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0640), 0); }
bool HasTheUsersMark(const Facts& facts) { return facts.mode == 0640u; }

void MarkReadOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }
#endif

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
    MarkAsTheUsers(path);
    MakeHardLink(path, folder.File("u.ace"));
    const std::uint64_t identity = FactsOf(path).identity;

    Bytes content(newLength);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    AtomicReplacement replacement(path);
    EXPECT_TRUE(replacement.RewritesInPlace());
    replacement.Write(std::span(content).first(newLength / 2));
    replacement.Write(std::span(content).subspan(newLength / 2));
    replacement.Commit();

    EXPECT_TRUE(ReadBytes(path) == content);
    EXPECT_TRUE(ReadBytes(folder.File("u.ace")) == content);
    const Facts facts = FactsOf(path);
    EXPECT_EQ(facts.identity, identity);
    EXPECT_EQ(facts.links, 2u);
    EXPECT_TRUE(HasTheUsersMark(facts)) << facts.mode;
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"t.ace", "u.ace"}));
  }
}

#ifndef _WIN32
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
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
}
#endif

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
    MakeHardLink(path, folder.File("u.ace"));
    FaultGuard fault([restoreFails](int attempt) { return attempt == 1 || restoreFails ? kDiskFull : 0; });
    try {
      ReplaceFileAtomically(path, fresh);
      ADD_FAILURE() << "the failure was not reported";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), path);
      const std::string reason = Reason(kDiskFull);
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
  MarkReadOnly(path);
  struct Row {
    std::string path;
    std::string reason;
  };
  std::vector<Row> rows = {
      {path, Reason(kDenied)},  // the read-only mark, even for root
      {folder.File("missing.ace"), Reason(kMissing)},
      {folder.path(), "not a regular file"},
  };
  std::vector<std::string> names = {"t.ace"};
  const std::string link = folder.File("link.ace");
  std::error_code linkError;
  std::filesystem::create_symlink("t.ace", PathFromUtf8(link), linkError);
  if (!linkError) {
    rows.push_back({link, Reason(kDenied)});
    names.insert(names.begin(), "link.ace");
  } else {
    // Windows lets only some users make symbolic links.
    std::cout << "no symbolic link here: " << linkError.message() << '\n';
  }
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
  EXPECT_EQ(folder.List(), names);
}

// The scratch files under the replacement: unnamed until named where the
// file system allows, named at once where it does not; a name is removed
// when the file goes, unless it was kept.
// A new file takes its name only where nothing holds it, through an
// unnamed scratch file and through a named one alike, with the permission
// bits of any new file, and a failure leaves nothing behind.
TEST(CreateFileTest, CreatedAtomicallyOnlyWhereNothingIsYet) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed scratch file" : "named scratch file");
    PreferUnnamedFiles(unnamed);
    ScratchFolder folder;
    const Bytes bytes = {4, 5, 6};
    CreateFileAtomically(folder.File("a"), bytes);
    EXPECT_EQ(ReadBytes(folder.File("a")), bytes);
#ifndef _WIN32
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(FactsOf(folder.File("a")).mode, 0666u & ~mask);  // not a scratch file's 0600
#endif
    try {
      CreateFileAtomically(folder.File("a"), Bytes{9});
      ADD_FAILURE() << "an existing file was replaced";
    } catch (const FileError& error) {
      EXPECT_EQ(error.reason(), "File exists");
      EXPECT_EQ(error.path(), folder.File("a"));
    }
    EXPECT_EQ(ReadBytes(folder.File("a")), bytes);
    std::vector<std::string> names = {"a"};
#ifndef _WIN32
    ASSERT_EQ(::symlink(folder.File("target").c_str(), folder.File("link").c_str()), 0);
    EXPECT_THROW(CreateFileAtomically(folder.File("link"), bytes), FileError);
    EXPECT_FALSE(std::filesystem::exists(folder.File("target")));
    names.push_back("link");
#endif
    EXPECT_THROW(CreateFileAtomically(folder.File("missing") + ScratchFolder::kSeparator + "b", bytes),
                 FileError);
    EXPECT_EQ(folder.List(), names);
  }
  PreferUnnamedFiles(true);
}

TEST(ScratchFileTest, UnnamedUntilNamedAndRemovedUnlessKept) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "named files only");
    PreferUnnamedFiles(unnamed);
    const bool listed = !unnamed || kUnnamedFilesAreListed;
    ScratchFolder folder;
    {
      ScratchFile file;
      ASSERT_EQ(CreateScratchFile(folder.path(), ".zlp", file), 0);
      ASSERT_EQ(WriteAt(file, 0, Bytes{1, 2, 3}), 0);
      EXPECT_EQ(folder.List().size(), listed ? 1u : 0u);
      ASSERT_EQ(NameScratch(file, folder.path(), "kept-"), 0);
      ASSERT_EQ(folder.List().size(), 1u);
      EXPECT_EQ(folder.List()[0].rfind(listed ? ".zlp" : "kept-", 0), 0u);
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
      EXPECT_TRUE(file.KeepsItsName());
      keptName = file.name();
    }
    EXPECT_EQ(ReadBytes(keptName), (Bytes{4, 5}));
  }
  PreferUnnamedFiles(true);
}

#ifdef _WIN32
// Children on Windows: copies of this test program, each started on the
// test that made it, with its part in an environment variable
// ("<part>|<folder>"). A child makes a scratch file in the folder, then a
// file "ready", and waits to be ended.
constexpr const char* kChildPart = "DIDEROZ_SCRATCH_CHILD";

void Touch(const std::string& folder, const std::string& name) {
  WriteBytes(folder + ScratchFolder::kSeparator + name, Bytes{1});
}

// When this process is a child, acts its part and never returns.
void ActAChildsPartIfThisIsOne() {
  const std::optional<std::string> role = EnvironmentValue(kChildPart);
  if (!role) return;
  const std::size_t bar = role->find('|');
  const std::string part = role->substr(0, bar);
  const std::string folder = role->substr(bar + 1);
  const bool interrupted = part.rfind("interrupted", 0) == 0;
  if (interrupted) InstallInterruptCleanup();
  PreferUnnamedFiles(part == "unnamed" || part == "named");
  ScratchFile file;
  if (CreateScratchFile(folder, ".zlp", file) != 0 || WriteAt(file, 0, Bytes(1000, 7)) != 0) {
    std::exit(3);
  }
  if (part == "named" && NameScratch(file, folder, ".zlp") != 0) std::exit(4);
  if (part == "interrupted in a section") {
    UninterruptedSection section;
    Touch(folder, "ready");
    ::Sleep(500);
    Touch(folder, "finished");
  } else {
    Touch(folder, "ready");
  }
  for (;;) ::Sleep(INFINITE);
}

// Starts a child on the running test; waits until it is ready or has ended.
// Gives its process handle.
HANDLE StartChild(const std::string& part, const ScratchFolder& folder) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::optional<std::string> program = OwnExecutablePath();
  EXPECT_TRUE(program);
  testing::SetEnvironment(kChildPart, part + "|" + folder.path());
  std::wstring line = L"\"" + WideFromUtf8(program.value_or("")) + L"\" --gtest_filter=" +
                      WideFromUtf8(std::string(test->test_suite_name()) + "." + test->name());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &child);
  testing::UnsetEnvironment(kChildPart);
  EXPECT_NE(started, 0);
  if (started == 0) return nullptr;
  ::CloseHandle(child.hThread);
  const auto ready = [&folder] {
    const std::vector<std::string> names = folder.List();
    return std::find(names.begin(), names.end(), "ready") != names.end();
  };
  for (int wait = 0; wait < 3000 && !ready(); ++wait) {
    if (::WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  EXPECT_TRUE(ready()) << "the child did not get ready";
  return child.hProcess;
}

DWORD StatusOnceEnded(HANDLE child) {
  if (::WaitForSingleObject(child, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the child did not end";
    ::TerminateProcess(child, 99);
    ::WaitForSingleObject(child, INFINITE);
  }
  DWORD status = 0;
  ::GetExitCodeProcess(child, &status);
  ::CloseHandle(child);
  return status;
}

std::size_t ScratchFilesIn(const ScratchFolder& folder) {
  std::size_t count = 0;
  for (const std::string& name : folder.List()) {
    if (name.rfind(".zlp", 0) == 0) ++count;
  }
  return count;
}

// What stands in for unnamed files on Windows: a scratch file that is not
// yet named goes with its handle, so a killed process leaves nothing of it;
// a named one (a backup) is left for the user; without the mark (as on a
// file system that cannot take it) the name stays.
TEST(ScratchFileTest, AKilledProcessLeavesOnlyANamedFile) {
  ActAChildsPartIfThisIsOne();
  struct Row {
    const char* part;
    std::size_t left;
  };
  for (const Row& row : {Row{"unnamed", 0}, Row{"named", 1}, Row{"named files only", 1}}) {
    SCOPED_TRACE(row.part);
    ScratchFolder folder;
    const HANDLE child = StartChild(row.part, folder);
    ASSERT_NE(child, nullptr);
    ::TerminateProcess(child, 9);
    EXPECT_EQ(StatusOnceEnded(child), 9u) << "the child ended by itself";
    EXPECT_EQ(ScratchFilesIn(folder), row.left);
  }
}

BOOL WINAPI IgnoredHere(DWORD) { return TRUE; }

// Ctrl+C from the console: the interrupt handling removes the named scratch
// files and ends the process as Ctrl+C does; inside an uninterrupted
// section it waits for the section's end. Without the handling (the row
// that shows what the test would see) the file stays.
TEST(InterruptTest, CtrlCRemovesTheScratchFilesAfterTheSection) {
  ActAChildsPartIfThisIsOne();
  // A console of this test's own, shared with the children, to send Ctrl+C
  // through; this process lets it pass.
  ::FreeConsole();
  if (::AllocConsole() == 0) GTEST_SKIP() << "no console to send Ctrl+C through";
  ::SetConsoleCtrlHandler(&IgnoredHere, TRUE);
  constexpr DWORD kControlCExit = 0xC000013A;
  struct Row {
    const char* part;
    std::size_t left;
    bool sectionEnded;
  };
  for (const Row& row : {Row{"interrupted", 0, false}, Row{"interrupted in a section", 0, true},
                         Row{"not handled", 1, false}}) {
    SCOPED_TRACE(row.part);
    ScratchFolder folder;
    const HANDLE child = StartChild(row.part, folder);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0);
    const DWORD status = StatusOnceEnded(child);
    // The system's own ending of the unhandled row has a status of its own
    // (Wine gives 0).
    if (row.left == 0) {
      EXPECT_EQ(status, kControlCExit);
    }
    EXPECT_EQ(ScratchFilesIn(folder), row.left);
    const std::vector<std::string> names = folder.List();
    EXPECT_EQ(std::find(names.begin(), names.end(), "finished") != names.end(), row.sectionEnded);
  }
  ::SetConsoleCtrlHandler(&IgnoredHere, FALSE);
  ::FreeConsole();
}
#endif

}  // namespace
}  // namespace dideroz
