// The window's log and the message that repeats a pass's counts.
#include "pass/pass_log.h"

#include <optional>

#include <gtest/gtest.h>

#include "core/messages.h"

namespace dideroz {
namespace {

// The log keeps its text as UTF-8 bytes but counts characters: "ab\r\n" gives 4 and the accented
// word 3, so 7 for 9 bytes, and clearing resets both.
TEST(ZelopDirPassLogTest, CountsCharactersWithLineEndsAsTwoAndClears) {
  PassLog log;
  log.Append("ab\r\n");
  // A hex escape runs on through every hex digit; the t is not one, so it ends \xA9 without
  // splitting the literal.
  log.Append("\xC3\xA9t\xC3\xA9");  // "été": three characters, five bytes
  EXPECT_EQ(log.Text(), "ab\r\n\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(log.Characters(), 7u);
  log.Clear();
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(log.Characters(), 0u);
}

TEST(ZelopDirPassLogTest, CountsAreRepeatedInAMessageOnlyPastTwentyThousandCharacters) {
  PassCounts counts;
  // Three different values, so a message that reads the wrong count shows in its text.
  counts.foundCount = 3;
  counts.acceptedCount = 2;
  counts.zeloppedCount = 1;
  // The limit is exclusive: exactly 20000 characters still gives no message.
  EXPECT_FALSE(ScanCountsMessage(counts, 20000).has_value());
  EXPECT_FALSE(ZelopCountsMessage(counts, 20000).has_value());
  const std::optional<Message> scan = ScanCountsMessage(counts, 20001);
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(scan->text, ".ace files found: 3\r\n.ace files to zelop: 2");
  EXPECT_EQ(scan->icon, Icon::Information);
  EXPECT_EQ(scan->buttons, Buttons::Ok);
  const std::optional<Message> zelop = ZelopCountsMessage(counts, 20001);
  ASSERT_TRUE(zelop.has_value());
  EXPECT_EQ(zelop->text, ".ace files found: 3\r\n.ace files zelopped: 1");
  EXPECT_EQ(zelop->icon, Icon::Information);
}

}  // namespace
}  // namespace dideroz
