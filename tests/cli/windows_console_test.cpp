#include "cli/windows_console.h"

#include <string>

#include <gtest/gtest.h>

namespace dideroz {
namespace {

TEST(WindowsConsoleTest, OnlyWholeCharactersGoToTheConsole) {
  struct Case { const char* text; std::size_t complete; };
  const Case cases[] = {
      {"", 0}, {"abc", 3},
      {"a\xC3\xA9", 3},          // a, then e acute in two bytes
      {"a\xC3", 1},               // the acute's second byte still to come
      {"\xE2\x82", 0},           // two of the euro sign's three bytes
      {"x\xE2\x82\xAC", 4},
      {"\xF0\x9D\x84", 0},      // three of a clef's four bytes
      {"\xF0\x9D\x84\x9E", 4},
      // A stray continuation byte is passed on; the converter marks it.
      {"a\x80", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteUtf8Length(c.text), c.complete) << c.text;
}

}  // namespace
}  // namespace dideroz
