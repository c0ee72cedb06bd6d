// The folder walk by open folders: deep trees past the systems' old path
// limits list their own folders, and a folder swapped for a link after it
// was listed is not entered.
#include "pass/folder_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "core/replacement.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace dideroz {
namespace {

using testing::ScratchFolder;

// "F path" for a folder entered, "U path: reason" for one that cannot be
// listed, "f path" for a file; paths below `root`.
std::vector<std::string> Steps(const std::string& root, FolderWalk& walk) {
  std::vector<std::string> steps;
  while (std::optional<WalkStep> step = walk.Next()) {
    std::string path = step->path.substr(root.size());
    if (step->kind == WalkStep::Kind::File) {
      steps.push_back("f " + path);
    } else if (step->unlistable) {
      steps.push_back("U " + path + ": " + *step->unlistable);
    } else {
      steps.push_back("F " + path);
    }
  }
  return steps;
}

// Past 260 characters on Windows (where the C runtime's listing showed the
// current folder's entries instead) and past PATH_MAX on POSIX.
TEST(FolderWalkTest, DeepTreesAreWalkedWhole) {
  ScratchFolder root;
  const char separator = ScratchFolder::kSeparator;
#ifdef _WIN32
  const int depth = 4;
#else
  const int depth = 45;
#endif
  FolderHandle folder;
  OpenFolder(root.path(), folder);
  std::vector<std::string> expected = {"F "};
  std::vector<std::string> files;
  std::string below;
  for (int i = 0; i < depth; ++i) {
    const std::string name = std::string(99, static_cast<char>('a' + i % 26)) + std::to_string(i % 10);
    FolderHandle next;
    OpenSubfolder(folder, name, true, next);
    folder = std::move(next);
    below += separator + name;
    expected.push_back("F " + below);
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    CreateFileAtomically(folder.ref(), "t.ace", bytes);
    CreateFileAtomically(folder.ref(), "notes.txt", bytes);
    files.insert(files.begin(), "f " + below + separator + "t.ace");
  }
  expected.insert(expected.end(), files.begin(), files.end());
  FolderWalk walk(root.path(), true);
  EXPECT_EQ(Steps(root.path(), walk), expected);
}

#ifndef _WIN32

TEST(FolderWalkTest, AFolderSwappedForALinkAfterItWasListedIsNotEntered) {
  ScratchFolder root;
  ScratchFolder outside;
  ::mkdir(root.File("sub").c_str(), 0755);
  testing::WriteBytes(root.File("sub/in.ace"), {1});
  testing::WriteBytes(outside.File("out.ace"), {1});
  testing::WriteBytes(root.File("real.ace"), {1});
  ::symlink(outside.File("out.ace").c_str(), root.File("link.ace").c_str());

  FolderWalk walk(root.path(), true);
  std::optional<WalkStep> step = walk.Next();
  ASSERT_TRUE(step && step->kind == WalkStep::Kind::Folder && !step->unlistable);
  // Listed; now the subfolder becomes a link to a folder outside.
  ASSERT_EQ(::rename(root.File("sub").c_str(), root.File("moved").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), root.File("sub").c_str()), 0);
  std::vector<std::string> steps = Steps(root.path(), walk);
  const std::vector<std::string> expected = {
      "U /sub: a link, which is not followed here", "f /link.ace", "f /real.ace"};
  EXPECT_EQ(steps, expected);

  // What was a link when listed says so; the rest were files.
  FolderWalk again(root.path(), false);
  std::vector<std::pair<std::string, bool>> links;
  while (std::optional<WalkStep> next = again.Next()) {
    if (next->kind == WalkStep::Kind::File) links.emplace_back(next->name, next->link);
  }
  const std::vector<std::pair<std::string, bool>> expectedLinks = {{"link.ace", true}, {"real.ace", false}};
  EXPECT_EQ(links, expectedLinks);
}

#endif

}  // namespace
}  // namespace dideroz
