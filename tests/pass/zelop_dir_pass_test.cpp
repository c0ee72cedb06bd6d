// The directory passes without a window: the whole log over trees built
// here, and the rebuild against the single-file road.
#include "pass/zelop_dir_pass.h"

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/rebuild.h"
#include "support/zelop_dir_fixtures.h"
#include "core/settings.h"
#include "support/test_support.h"

#ifdef __unix__
#include <sys/stat.h>
#endif

namespace dideroz {
namespace {

namespace fs = std::filesystem;
using testing::AcceptedTexture;
using testing::Lines;
using testing::MakeFolder;
using testing::PassRecorder;
using testing::Plant;
using testing::ReadBytes;
using testing::ScanLog;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::TextureWithoutMips;

// root/a/b with a texture in each folder, an empty folder named like a
// texture, and names that look like textures but are not.
class ZelopDirPassTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is a folder below the scratch folder, and nothing else is planted beside it, so the
    // log expected by the tests holds this tree alone.
    root_ = scratch_.File("route");
    // The second argument of AcceptedTexture shows up in the log as the alpha kind: 8 gives "8-bit
    // alpha", 1 gives "trans" and 0 gives "no alpha".
    Plant(root_ + "/a/b/deep.ace", AcceptedTexture(8, 8));
    Plant(root_ + "/a/mid.ace", AcceptedTexture(8, 1));
    // A folder whose name passes the extension rule. It has to come out as a folder line and must
    // not add to the files found.
    MakeFolder(root_ + "/x.ace");
    Plant(root_ + "/Upper.ACE", AcceptedTexture(16, 0));
    Plant(root_ + "/mixed.Ace", AcceptedTexture(4, 0));
    Plant(root_ + "/.ace", AcceptedTexture(2, 0));
    // Refused for its missing mip levels, so it is counted as found but not as accepted. This is
    // what keeps the two totals apart.
    Plant(root_ + "/refused.ace", TextureWithoutMips(16, 0));
    Plant(root_ + "/zipped.ace", testing::Containerize(AcceptedTexture(8, 1)));
    // These three names fail the rule on their last four characters, "aces", ".bak" and ".txt", so
    // they appear neither in the log nor in the totals.
    Plant(root_ + "/skip.aces", AcceptedTexture(4, 0));
    Plant(root_ + "/skip.ace.bak", AcceptedTexture(4, 0));
    Plant(root_ + "/readme.txt", {'h', 'i'});
  }

  // Runs a new pass over the tree. The returned counts and the text in recorder_.log come from the
  // same run, so a test can hold one against the other. The false keeps the rule for 1024 textures
  // without mips switched off.
  PassCounts Scan(bool subfolders, int workers = 0) {
    DirectoryPass pass(PassSettings{subfolders, false, workers}, messenger_, recorder_.Hooks());
    return pass.Scan(root_);
  }

  ScratchFolder scratch_;
  std::string root_;
  // A pass reports its refusals in the log, so this messenger is expected to stay without a
  // message.
  ScriptedMessenger messenger_;
  PassRecorder recorder_;
};

TEST_F(ZelopDirPassTreeTest, ScanWithSubfoldersLogsEveryFolderBeforeItsParentsFiles) {
  const PassCounts counts = Scan(true);
  // The walk goes depth first: root_/a/b is entered and deep.ace logged before mid.ace of its
  // parent, and the root's own files come last. The line for x.ace stands alone because that
  // folder is empty.
  EXPECT_EQ(recorder_.log,
            Lines({"Scanning " + root_ + " and subdirectories...",
                   root_,
                   root_ + "/a",
                   root_ + "/a/b",
                   "  deep.ace  24-bit, 8-bit alpha  : can/will be zelopped!",
                   "  mid.ace  24-bit, trans  : can/will be zelopped!",
                   root_ + "/x.ace",
                   "  .ace  24-bit, no alpha  : can/will be zelopped!",
                   "  mixed.Ace  24-bit, no alpha  : can/will be zelopped!",
                   "  refused.ace  24-bit, no alpha (cab bitmap)  : cannot/will not be zelopped",
                   "  Upper.ACE  24-bit, no alpha  : can/will be zelopped!",
                   "  zipped.ace  24-bit, trans (compressed)  : can/will be zelopped!",
                   "ace files found: 7",
                   "ace files to zelop: 6"}));
  // Two files below the root (deep.ace, mid.ace) and five in it make 7; refused.ace is the one
  // that is missing from the 6 accepted.
  EXPECT_EQ(counts.foundCount, 7);
  EXPECT_EQ(counts.acceptedCount, 6);
  EXPECT_TRUE(messenger_.shown().empty());
}

TEST_F(ZelopDirPassTreeTest, ScanWithoutSubfoldersLogsOnlyTheRoot) {
  Scan(false);
  // Neither the folders nor their files are mentioned: without deep.ace and mid.ace the totals
  // fall from 7 and 6 to 5 and 4.
  EXPECT_EQ(recorder_.log,
            Lines({"Scanning " + root_ + "...",
                   root_,
                   "  .ace  24-bit, no alpha  : can/will be zelopped!",
                   "  mixed.Ace  24-bit, no alpha  : can/will be zelopped!",
                   "  refused.ace  24-bit, no alpha (cab bitmap)  : cannot/will not be zelopped",
                   "  Upper.ACE  24-bit, no alpha  : can/will be zelopped!",
                   "  zipped.ace  24-bit, trans (compressed)  : can/will be zelopped!",
                   "ace files found: 5",
                   "ace files to zelop: 4"}));
}

// One file after another, as the window's pass always went: the name being
// probed is the last thing in the log when the options are asked for.
TEST_F(ZelopDirPassTreeTest, AsksBeforeEachFileWithItsNameAlreadyLogged) {
  // With a single worker no other file's line can come between a name and the call that asks for
  // its options.
  Scan(false, 1);
  // The refused file is in the list too, since the options are asked for before its verdict is
  // logged.
  const std::vector<std::string> names = {".ace", "mixed.Ace", "refused.ace", "Upper.ACE",
                                          "zipped.ace"};
  // An assertion that ends the test, because the loop below indexes logBeforeFile by the positions
  // of `names`.
  ASSERT_EQ(recorder_.logBeforeFile.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& log = recorder_.logBeforeFile[i];
    // The line end in front of the name proves that the previous file's line was finished before
    // this one began.
    EXPECT_TRUE(log.ends_with("\r\n  " + names[i])) << log;
  }
}

// The names sort as one, three, two, so the refused file is the last one logged, and the totals
// must still be 3 and 2.
TEST(ZelopDirPassCountTest, ThreeFilesOneRefused) {
  ScratchFolder scratch;
  Plant(scratch.File("one.ace"), AcceptedTexture(8, 0));
  Plant(scratch.File("three.ace"), AcceptedTexture(8, 8));
  Plant(scratch.File("two.ace"), TextureWithoutMips(8, 8));
  EXPECT_EQ(ScanLog(scratch.path(), PassSettings{}),
            Lines({"Scanning " + scratch.path() + "...",
                   scratch.path(),
                   "  one.ace  24-bit, no alpha  : can/will be zelopped!",
                   "  three.ace  24-bit, 8-bit alpha  : can/will be zelopped!",
                   "  two.ace  24-bit, 8-bit alpha (cab bitmap)  : cannot/will not be zelopped",
                   "ace files found: 3",
                   "ace files to zelop: 2"}));
}

TEST(ZelopDirPassOrderTest, NamesInCaseBlindOrderWithExactBytesBreakingTies) {
  ScratchFolder scratch;
  for (const char* name : {"b.ace", "A.ace", "a.ace", "_x.ace", "C.ace", "10.ace", "9.ace"}) {
    Plant(scratch.File(name), AcceptedTexture(2, 0));
  }
  const std::string accepted = "  24-bit, no alpha  : can/will be zelopped!";
  // Names compare character by character, not as numbers, so 10 precedes 9. A.ace and a.ace tie
  // without case, and the byte 0x41 puts A before 0x61. The underscore (0x5F) follows C, which
  // shows that letters are folded to upper case: against a lower-case c (0x63) it would come
  // first.
  EXPECT_EQ(ScanLog(scratch.path(), PassSettings{}),
            Lines({"Scanning " + scratch.path() + "...", scratch.path(),
                   "  10.ace" + accepted, "  9.ace" + accepted, "  A.ace" + accepted,
                   "  a.ace" + accepted, "  b.ace" + accepted, "  C.ace" + accepted,
                   "  _x.ace" + accepted, "ace files found: 7", "ace files to zelop: 7"}));
}

TEST(ZelopDirPassNameRuleTest, LastFourCharactersInLowerCase) {
  struct Row {
    const char* name;
    bool matches;
  };
  // ".ace" is exactly the four characters needed, while "ace" and the empty name are too short to
  // have them. "aace" is long enough but lacks the dot, and the bytes of "é" lie before the part
  // compared.
  const std::vector<Row> rows = {
      {"a.ace", true},  {"A.ACE", true},     {"a.Ace", true},   {".ace", true},
      {".ACE", true},   {"ace", false},      {"a.aces", false}, {"a.ace.bak", false},
      {"aace", false},  {"", false},         {"x.acf", false},  {"é.ace", true},
  };
  for (const Row& row : rows) EXPECT_EQ(HasAceExtension(row.name), row.matches) << row.name;
}

// The rebuild pass against the single-file road: the same bytes for every
// accepted texture, refused ones untouched, and no count lines.
TEST(ZelopDirRebuildPassTest, RebuildsLikeTheSingleFileRoadAndLeavesRefusedFilesAlone) {
  struct Planted {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  };
  // Three textures that must be rebuilt, one of them in a container, and two files that must be
  // left alone: a texture without mips and plain text that only has the right name.
  const std::vector<Planted> planted = {
      {"alpha.ace", AcceptedTexture(16, 8, 3), true},
      {"flat.ace", AcceptedTexture(32, 0, 4), true},
      {"mask.ACE", testing::Containerize(AcceptedTexture(16, 1, 5)), true},
      {"nomips.ace", TextureWithoutMips(16, 8, 6), false},
      {"text.ace", {'n', 'o', 't', ' ', 'a', 'c', 'e'}, false},
  };
  // Both settings go through the same checks, each with new folders, because the first round has
  // already rewritten its files.
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    ScratchFolder scratch;
    ScratchFolder reference;
    for (const Planted& p : planted) {
      // Planted one level down, so the pass reaches the files only by walking subfolders; the
      // reference copies lie flat because they are rebuilt by path.
      Plant(scratch.File("sub/" + p.name), p.bytes);
      Plant(reference.File(p.name), p.bytes);
    }
    ScriptedMessenger messenger;
    PassRecorder recorder;
    recorder.options.compress = compress;
    const PassCounts counts =
        DirectoryPass(PassSettings{true, false}, messenger, recorder.Hooks()).Zelop(scratch.path());

    ScriptedMessenger referenceMessenger;
    for (const Planted& p : planted) {
      // A refused file's reference keeps its planted bytes, so the comparison below also shows
      // that the pass did not touch it.
      if (p.accepted) {
        ASSERT_TRUE(DiderOz(reference.File(p.name), recorder.options, referenceMessenger));
      }
      const std::vector<std::uint8_t> after = ReadBytes(scratch.File("sub/" + p.name));
      EXPECT_EQ(after, ReadBytes(reference.File(p.name))) << p.name;
      // Needed beside the comparison above, which would also hold if neither road had changed
      // anything: accepted files must differ from what was planted, refused ones must not.
      EXPECT_EQ(after == p.bytes, !p.accepted) << p.name;
    }
    // The description is that of the file as it was found, so mask.ACE is "(compressed)" even in
    // the round that writes plain files.
    EXPECT_EQ(recorder.log,
              Lines({"Zelopping files in " + scratch.path() + " and subdirectories...",
                     scratch.path(),
                     scratch.path() + "/sub",
                     "  alpha.ace  24-bit, 8-bit alpha  : zelopped!",
                     "  flat.ace  24-bit, no alpha  : zelopped!",
                     "  mask.ACE  24-bit, trans (compressed)  : zelopped!",
                     "  nomips.ace  24-bit, 8-bit alpha (cab bitmap)  : not zelopped",
                     "  text.ace  unknown (0)  : not zelopped"}));
    EXPECT_EQ(counts.foundCount, 5);
    EXPECT_EQ(counts.zeloppedCount, 3);
    // A rebuild counts its successes in zeloppedCount and leaves acceptedCount, which the scan
    // fills, at zero.
    EXPECT_EQ(counts.acceptedCount, 0);
    EXPECT_TRUE(messenger.shown().empty());
  }
}

TEST(ZelopDirRebuildPassTest, AFileThatCannotBeReplacedIsLoggedWithTheReasonAndKept) {
  ScratchFolder scratch;
  const std::vector<std::uint8_t> bytes = AcceptedTexture(8, 0);
  // Both files get the same bytes, so only the permissions can make their outcomes differ.
  Plant(scratch.File("locked.ace"), bytes);
  Plant(scratch.File("open.ace"), bytes);
  // This replaces all permission bits. Reading stays allowed, so the file can still be probed and
  // its kind logged; only the write bits are gone.
  fs::permissions(scratch.File("locked.ace"), fs::perms::owner_read | fs::perms::group_read);

  ScriptedMessenger messenger;
  PassRecorder recorder;
  const PassCounts counts =
      DirectoryPass(PassSettings{}, messenger, recorder.Hooks()).Zelop(scratch.path());
  EXPECT_EQ(recorder.log,
            Lines({"Zelopping files in " + scratch.path() + "...",
                   scratch.path(),
                   "  locked.ace  24-bit, no alpha  : not zelopped: Permission denied",
                   "  open.ace  24-bit, no alpha  : zelopped!"}));
  EXPECT_EQ(ReadBytes(scratch.File("locked.ace")), bytes);
  // open.ace sorts after locked.ace, so its new bytes show that the failure did not end the pass.
  EXPECT_NE(ReadBytes(scratch.File("open.ace")), bytes);
  EXPECT_EQ(counts.zeloppedCount, 1);
  // Nothing of the failed rebuild is left beside the textures.
  EXPECT_EQ(scratch.List(), (std::vector<std::string>{"locked.ace", "open.ace"}));
}

// A folder that vanishes while the pass runs and a link that leads nowhere
// each get their line with the system's reason; the pass goes on.
TEST(ZelopDirPassFailureTest, UnlistableFolderAndUnreadableFileDoNotStopThePass) {
  ScratchFolder scratch;
  const std::string root = scratch.path();
  Plant(root + "/a/first.ace", AcceptedTexture(4, 0));
  Plant(root + "/b/second.ace", AcceptedTexture(4, 0));
  Plant(root + "/last.ace", AcceptedTexture(4, 0));
  // The target is never created, so the link is listed in the folder but opening it fails.
  fs::create_symlink(root + "/nowhere.ace", root + "/gone.ace");

  ScriptedMessenger messenger;
  PassRecorder recorder;
  RunnerHooks hooks = recorder.Hooks();
  // Only this hook is exchanged; the others still write to the recorder. It runs again for later
  // files, when remove_all finds nothing left to remove, which is not an error.
  hooks.beforeFile = [&](const PassFile&) {
    // Listed with the root, removed before the pass reaches it.
    fs::remove_all(root + "/b");
    return RebuildOptions{};
  };
  const PassCounts counts =
      DirectoryPass(PassSettings{true, false}, messenger, std::move(hooks)).Scan(root);
  // The line for b comes before its failure, so the reason stands under the folder it belongs to.
  // gone.ace counts as found though it cannot be read, whereas second.ace, never listed, does not:
  // 3 found, 2 accepted.
  EXPECT_EQ(recorder.log,
            Lines({"Scanning " + root + " and subdirectories...",
                   root,
                   root + "/a",
                   "  first.ace  24-bit, no alpha  : can/will be zelopped!",
                   root + "/b",
                   "  cannot list this folder: No such file or directory",
                   "  gone.ace  cannot read this file: No such file or directory",
                   "  last.ace  24-bit, no alpha  : can/will be zelopped!",
                   "ace files found: 3",
                   "ace files to zelop: 2"}));
  EXPECT_EQ(counts.acceptedCount, 2);
}

TEST(ZelopDirPassFailureTest, FolderWithoutPermissionIsLoggedAndSkipped) {
  ScratchFolder scratch;
  const std::string root = scratch.path();
  Plant(root + "/closed/inside.ace", AcceptedTexture(4, 0));
  Plant(root + "/open.ace", AcceptedTexture(4, 0));
  fs::permissions(root + "/closed", fs::perms::none);
  std::error_code probe;
  // The superuser may list a folder whatever its permission bits say, so the test tries it instead
  // of checking the user. The error_code form reports a refusal without throwing.
  if (fs::directory_iterator listing(root + "/closed", probe); !probe) {
    GTEST_SKIP() << "this user reads folders without permission (root)";
  }
  // inside.ace is never seen, so open.ace is the only file found.
  EXPECT_EQ(ScanLog(root, PassSettings{true, false}),
            Lines({"Scanning " + root + " and subdirectories...", root, root + "/closed",
                   "  cannot list this folder: Permission denied",
                   "  open.ace  24-bit, no alpha  : can/will be zelopped!",
                   "ace files found: 1", "ace files to zelop: 1"}));
}

TEST(ZelopDirPassLinkTest, LinksToFoldersAreNotFollowedLinksToFilesAreFiles) {
  ScratchFolder scratch;
  const std::string root = scratch.path();
  Plant(root + "/real/t.ace", AcceptedTexture(4, 8));
  // Points back to the root: a walk that followed it would enter the same tree again and again.
  fs::create_directory_symlink(root, root + "/loop");
  // A folder link named like a texture, which must be taken neither for a folder to enter nor for
  // a file to probe.
  fs::create_directory_symlink(root + "/real", root + "/real.ace");
  fs::create_symlink(root + "/real/t.ace", root + "/link.ace");
#ifdef __unix__
  // A pipe named like a texture would block the pass forever if opened.
  ASSERT_EQ(::mkfifo((root + "/pipe.ace").c_str(), 0600), 0);
#endif

  // The one texture is counted twice, as t.ace and through link.ace. The two folder links and the
  // pipe leave no line and add nothing to the total.
  EXPECT_EQ(ScanLog(root, PassSettings{true, false}),
            Lines({"Scanning " + root + " and subdirectories...", root, root + "/real",
                   "  t.ace  24-bit, 8-bit alpha  : can/will be zelopped!",
                   "  link.ace  24-bit, 8-bit alpha  : can/will be zelopped!",
                   "ace files found: 2", "ace files to zelop: 2"}));

  // Rebuilding through the link replaces the texture and keeps the link.
  ScriptedMessenger messenger;
  PassRecorder rebuild;
  rebuild.options.compress = false;
  // Subfolders are off here, so real/t.ace is not visited under its own name and the link is the
  // only way to it.
  DirectoryPass(PassSettings{}, messenger, rebuild.Hooks()).Zelop(root);
  // Writing a new file over the link's own path would have turned it into a regular file.
  EXPECT_TRUE(fs::is_symlink(root + "/link.ace"));
  EXPECT_EQ(rebuild.log, Lines({"Zelopping files in " + root + "...", root,
                                "  link.ace  24-bit, 8-bit alpha  : zelopped!"}));
}

TEST(ZelopDirPass1024Test, ATextureOf1024WithoutMipsNeedsTheRule) {
  ScratchFolder scratch;
  Plant(scratch.File("cab.ace"), TextureWithoutMips(1024, 0));
  const std::vector<std::uint8_t> before = ReadBytes(scratch.File("cab.ace"));
  for (const bool rule : {false, true}) {
    // The rule changes the verdict and the last total from 0 to 1; the description "(cab bitmap)"
    // and the one file found stay the same.
    EXPECT_EQ(ScanLog(scratch.path(), PassSettings{false, rule}),
              Lines({"Scanning " + scratch.path() + "...", scratch.path(),
                     std::string("  cab.ace  24-bit, no alpha (cab bitmap)  : ") +
                         (rule ? "can/will be zelopped!" : "cannot/will not be zelopped"),
                     "ace files found: 1",
                     std::string("ace files to zelop: ") + (rule ? "1" : "0")}));
  }
  // A rebuild while the rule is off leaves the texture as it is.
  ScriptedMessenger messenger;
  PassRecorder recorder;
  DirectoryPass(PassSettings{}, messenger, recorder.Hooks()).Zelop(scratch.path());
  // `before` was read ahead of both scans, so this also shows that scanning, even with the rule
  // on, writes nothing to the texture.
  EXPECT_EQ(ReadBytes(scratch.File("cab.ace")), before);
}

}  // namespace
}  // namespace dideroz
