/*
 * Checks that the caption puts the file count before the window's name, and adds the time left,
 * 125 seconds shown as 2 min, once foundComplete and secondsLeft are set.
 */
#include "ui/pass_caption.h"

#include <gtest/gtest.h>

namespace dideroz {
namespace {

TEST(PassCaptionTest, TheProgressComesBeforeTheWindowsName) {
  PassProgress progress;
  progress.done = 3;
  progress.found = 4500;
  EXPECT_EQ(PassCaption(progress), "3 of 4500 files - DiderOz - Process Directories");
  progress.foundComplete = true;
  progress.secondsLeft = 125.0;
  EXPECT_EQ(PassCaption(progress),
            "3 of 4500 files, about 2 min left - DiderOz - Process Directories");
}

}  // namespace
}  // namespace dideroz
