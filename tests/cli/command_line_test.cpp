// The command-line road: the tokeniser, whole command lines over real
// texture files, the terminal messenger and the start without a display.
#include "cli/command_line.h"
#include "core/platform.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_commands.h"
#include "cli/startup.h"
#include "cli/terminal_messenger.h"
#include "core/settings.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "cli/message_box_messenger.h"
#include "cli/windows_console.h"
#endif
#include "support/texture_files.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The tokeniser of a command line handed over as one text.

struct TokenRow {
  const char* name;
  std::string line;
  // Index of the last slot, so a row's list can hold one token more than this number: with 10, the
  // thirteen numbers below are cut to eleven, and with 1, "a b c" keeps "a" and "b".
  int highestIndex;
  std::vector<std::string> tokens;
};

// A quote mark only switches whether blanks and tabs separate, and is itself dropped. In a"b c"d
// the blank falls between the marks, so the result is the single token ab cd. Opening a quote also
// starts a token, which is why "" yields an empty one instead of nothing, and a line of blanks
// yields none.
TEST(TokenizeCommandLine, SplitsAsTheSystemWouldHandTheLineOver) {
  const std::vector<TokenRow> rows = {
      {"empty", "", 10, {}},
      {"only blanks and tabs", " \t  ", 10, {}},
      {"path and options", "a.ace /s /U", 10, {"a.ace", "/s", "/U"}},
      {"case is kept", "Dir/Tex.ACE /T", 10, {"Dir/Tex.ACE", "/T"}},
      {"runs of blanks and tabs", "  a \t\t b  ", 10, {"a", "b"}},
      {"quoted blanks belong to the token", "\"my dir/a b.ace\" /u", 10, {"my dir/a b.ace", "/u"}},
      {"a quote does not end a token", "a\"b c\"d", 10, {"ab cd"}},
      {"two quotes make an empty token", "\"\"", 10, {""}},
      {"empty token between others", "x \"\" y", 10, {"x", "", "y"}},
      {"unclosed quote runs to the end", "\"a b", 10, {"a b"}},
      {"only blank and tab separate", "a\nb\rc", 10, {"a\nb\rc"}},
      {"the rest after the last slot is ignored", "1 2 3 4 5 6 7 8 9 10 11 12 13", 10,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"a smaller list", "a b c", 1, {"a", "b"}},
  };
  // Rows are checked with EXPECT and labelled by name, so one wrong row is reported without hiding
  // those after it.
  for (const TokenRow& row : rows) {
    EXPECT_EQ(TokenizeCommandLine(row.line, row.highestIndex), row.tokens) << row.name;
  }
}

// Windows hands the command line over whole, the program's name first.
TEST(ArgumentsAfterProgramName, SkipsTheNameAsTheSystemReadsIt) {
  // Only the name and the blanks or tabs behind it are cut off. Quotes in the rest stay, because
  // the tokeniser still needs them to keep a path with blanks together. A backslash before a quote
  // does not escape it: in C:\"Program Files"\dideroz.exe the quote still opens a stretch whose
  // blank belongs to the name. A name whose quote is never closed takes the whole line, leaving
  // nothing.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"dideroz.exe a.ace /s", "a.ace /s"},
      {"C:\\Tools\\dideroz.exe  \t\"C:\\My Textures\\a.ace\"", "\"C:\\My Textures\\a.ace\""},
      {"\"C:\\Program Files\\DiderOz\\dideroz.exe\" C:\\t\\A.ACE /U", "C:\\t\\A.ACE /U"},
      {"\"C:\\Program Files\\DiderOz\\dideroz.exe\"\t\"a b.ace\"", "\"a b.ace\""},
      {"C:\\\"Program Files\"\\dideroz.exe x", "x"},  // quotes within the name
      {"\"C:\\Program Files\\dideroz.exe\"", ""},
      {"dideroz.exe   ", ""},
      {"dideroz", ""},
      {"\"unclosed name a.ace", ""},
      {"", ""},
  };
  // The line under test is printed on failure, since these rows carry no name of their own.
  for (const auto& [line, rest] : rows) EXPECT_EQ(ArgumentsAfterProgramName(line), rest) << line;
  // Together with the tokeniser: the path keeps its case and its blanks.
  EXPECT_EQ(TokenizeCommandLine(ArgumentsAfterProgramName(
                "\"C:\\Program Files\\dideroz.exe\" \"D:\\Routes\\My Route\\Sign.ACE\" /S")),
            (std::vector<std::string>{"D:\\Routes\\My Route\\Sign.ACE", "/S"}));
}

// Here the caller's shell has already split the line, so blanks, empty arguments and quote marks
// are kept exactly as they arrive. The argument "/s" with its quotes stays four characters long,
// where the tokeniser would have dropped the marks.
TEST(TokensFromArguments, EachArgumentIsOneTokenWithoutTheProgramName) {
  // The list ends in a null pointer, as the argument list of main does. The count of 4 covers the
  // program's name but not that null, so three tokens come out.
  const char* argv[] = {"dideroz", "my dir/A b.ace", "", "\"/s\"", nullptr};
  EXPECT_EQ(TokensFromArguments(4, argv),
            (std::vector<std::string>{"my dir/A b.ace", "", "\"/s\""}));
  // A count of 1 means the name alone, which gives an empty list and not one empty token.
  EXPECT_TRUE(TokensFromArguments(1, argv).empty());
}

// The text is compared to the letter: three CR LF pairs stand between the lines and none follows
// the last. The terminal messenger later turns each pair into LF and adds the closing one.
TEST(ShowUsage, FourLinesJoinedByCrLf) {
  ScriptedMessenger messenger;
  ShowUsage(messenger);
  // ASSERT and not EXPECT, because the checks below index the first message and must not run on an
  // empty list.
  ASSERT_EQ(messenger.shown().size(), 1u);
  EXPECT_EQ(messenger.shown()[0].text,
            "command line options: dideroz.exe <filename> [/s] [/u] [/t]\r\n"
            "/s - suppress popup messages\r\n"
            "/u - leave output uncompressed\r\n"
            "/t - convert 8-bit alpha to 1-bit (trans)");
  EXPECT_EQ(messenger.shown()[0].icon, Icon::Information);
  EXPECT_EQ(messenger.shown()[0].buttons, Buttons::Ok);
}

// ---------------------------------------------------------------------------
// Whole command lines over real files.

struct Shown {
  std::string text;  // "{file}" stands for the texture's path
  Icon icon;
  Buttons buttons;
};

// The helpers from here on build the expected messages of the table. Text is compared exactly, so
// the blanks around "Success!" and the two blanks before "Zelop" count.
Shown Usage() { return {UsageText(), Icon::Information, Buttons::Ok}; }
Shown Success() { return {"  Success!       ", Icon::Information, Buttons::Ok}; }
// The placeholder is filled in by WithPath when the row runs, since the scratch folder's path is
// not known while the table is being built.
Shown Refusal() { return {"The file \"{file}\" cannot be zelopped.", Icon::Critical, Buttons::Ok}; }
Shown ReadOnlyPrompt() {
  return {"This file is marked as read-only.  Zelop anyway?", Icon::None, Buttons::YesNo};
}

// What the texture must look like after the run. Unchanged means byte for byte the same. The other
// two look at the header first and then at the contents, so the header tells whether the output
// was compressed.
enum class After { Unchanged, Compressed, Plain };

// One command line and everything it should cause. The last members have defaults, so a row may
// stop after the expected file state. A row that needs a later member has to spell out the ones
// before it, which is why some carry a bare false and {}.
struct CommandLineRow {
  const char* name;
  Texture texture;
  std::string commandLine;  // raw text; "{file}" stands for the texture's path
  std::vector<Shown> shown;
  // No value means the line held no tokens, so there was nothing to process and no exit status.
  // That is different from 0, which reports a finished rebuild.
  std::optional<int> status;
  After after;
  bool converted = false;          // an 8-bit alpha texture comes back with a mask
  std::deque<Answer> script = {};  // answers to questions, in order
  // May contain folders and blanks; the test creates the folders on the way.
  std::string fileName = "tex.ace";
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const CommandLineRow& row, std::ostream* out) { *out << row.name; }

// GoogleTest builds a new fixture for each row, so no row sees files left by another.
class CommandLineTable : public ::testing::TestWithParam<CommandLineRow> {
 protected:
  ScratchFolder folder_;  // made first, so it is not inside the private TMPDIR
  PrivateTempDir temp_;
};

// Runs one row from raw text to finished file: make the texture, tokenise, process, then compare
// the messages, the status, the file and the temporary folder. The messenger answers questions
// from the row's script and records what it was shown.
TEST_P(CommandLineTable, MessagesStatusAndFile) {
  const CommandLineRow& row = GetParam();
  const std::string path = folder_.File(row.fileName);
  // Needed for "My Textures/Tex One.ACE", whose folder does not exist yet. For a plain file name
  // the folder is already there and nothing happens.
  fs::create_directories(fs::path(path).parent_path());
  MakeTexture(path, row.texture);
  // With Texture::None there is no file to read, so the copy stays empty and the file checks
  // further down are skipped.
  const std::vector<std::uint8_t> before =
      row.texture == Texture::None ? std::vector<std::uint8_t>{} : ReadBytes(path);

  Settings settings;
  ScriptedMessenger messenger(row.script);
  // The path goes in before the text is split, so its blanks count as they would for a typed line.
  // Unquoted, "My Textures/Tex One.ACE" breaks apart at its blanks and ends in the usage text; in
  // quotes it stays one token.
  const std::vector<std::string> tokens =
      TokenizeCommandLine(WithPath(row.commandLine, path), kHighestTokenIndex);
  EXPECT_EQ(ProcessCommandLine(tokens, settings, messenger), row.status);

  // Stops here if the counts differ, because the loop indexes both lists by the same number. The
  // texts are printed to show which message was missing or extra.
  ASSERT_EQ(messenger.shown().size(), row.shown.size()) << ::testing::PrintToString(messenger.Texts());
  for (std::size_t i = 0; i < row.shown.size(); ++i) {
    EXPECT_EQ(messenger.shown()[i].text, WithPath(row.shown[i].text, path)) << i;
    EXPECT_EQ(messenger.shown()[i].icon, row.shown[i].icon) << i;
    EXPECT_EQ(messenger.shown()[i].buttons, row.shown[i].buttons) << i;
    // The default is compared for questions only, as the rows do not state one for plain messages.
    if (row.shown[i].buttons == Buttons::YesNo) {
      EXPECT_EQ(messenger.shown()[i].defaultAnswer, Answer::Yes);
    }
  }

  // A missing file must not be opened for reading, so such rows end with the messages and the
  // status.
  if (row.texture != Texture::None) {
    const std::vector<std::uint8_t> after = ReadBytes(path);
    switch (row.after) {
      case After::Unchanged:
        EXPECT_EQ(after, before);
        break;
      case After::Compressed:
        // The header is asserted first, so Uncontainerize is given only data that announces itself
        // as compressed. The comparison is then made on the unpacked texture, which does not tie
        // the test to the exact compressed bytes.
        ASSERT_TRUE(StartsWith(after, "SIMISA@F"));
        EXPECT_TRUE(SamePlainTexture(Uncontainerize(after), ExpectedPlain(row.texture, row.converted)));
        break;
      case After::Plain:
        ASSERT_TRUE(StartsWith(after, "SIMISA@@@@@@@@@@"));
        EXPECT_TRUE(SamePlainTexture(after, ExpectedPlain(row.texture, row.converted)));
        break;
    }
    // A rewritten file must be writable by its owner. This matters for the read-only rows: once
    // the mark has been cleared for the rebuild, it is not put back.
    if (row.after != After::Unchanged) {
      EXPECT_TRUE(OwnerMayWrite(path));
    }
  }
  // Checked for every row, the refused ones included, so a path that gives up early may not leave
  // its working files either.
  EXPECT_TRUE(temp_.List().empty()) << "temporary files left behind";
}

// Status 0 is a rebuild, 1 a texture not rebuilt and 2 a line that was not understood. Answering
// No to the read-only question shows the usage text but still gives 1. At most three options are
// accepted, repeats counted: "/u /U /u" passes, while "/u /s /t /u" is refused although each is
// valid. /s silences the success message and the read-only question, which then counts as agreed,
// but not a refusal. The closing lambda makes row names into test names, so they must be unique
// and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CommandLineTable,
    ::testing::Values(
        CommandLineRow{"NoArgument", Texture::Colour, "", {}, std::nullopt, After::Unchanged},
        CommandLineRow{"OnlyBlanks", Texture::Colour, " \t ", {}, std::nullopt, After::Unchanged},
        CommandLineRow{"SupportedTexture", Texture::Colour, "{file}", {Success()}, 0,
                       After::Compressed},
        CommandLineRow{"MaskTexture", Texture::Mask, "{file}", {Success()}, 0, After::Compressed},
        CommandLineRow{"QuotedPathWithBlanksKeepsItsCase", Texture::Colour, "\"{file}\"",
                       {Success()}, 0, After::Compressed, false, {}, "My Textures/Tex One.ACE"},
        CommandLineRow{"UnquotedPathWithBlanks", Texture::Colour, "{file}", {Usage()}, 2,
                       After::Unchanged, false, {}, "My Textures/Tex One.ACE"},
        CommandLineRow{"OptionsInAnyCaseAndOrder", Texture::Alpha, "{file} /T /u", {Success()}, 0,
                       After::Plain, true},
        CommandLineRow{"UpperCaseSuppress", Texture::Alpha, "{file} /U /S", {}, 0, After::Plain},
        CommandLineRow{"ThreeOptionsWithRepeats", Texture::Colour, "{file} /u /U /u", {Success()}, 0,
                       After::Plain},
        CommandLineRow{"FourValidOptions", Texture::Colour, "{file} /u /s /t /u", {Usage()}, 2,
                       After::Unchanged},
        CommandLineRow{"UnknownOption", Texture::Colour, "{file} /x", {Usage()}, 2, After::Unchanged},
        CommandLineRow{"MinusInsteadOfSlash", Texture::Colour, "{file} -u", {Usage()}, 2,
                       After::Unchanged},
        CommandLineRow{"OptionBeforePath", Texture::Colour, "/u {file}", {Usage()}, 2,
                       After::Unchanged},
        CommandLineRow{"MissingFile", Texture::None, "{file}", {Usage()}, 2, After::Unchanged},
        CommandLineRow{"EmptyQuotedPath", Texture::None, "\"\"", {Usage()}, 2, After::Unchanged},
        CommandLineRow{"TwelveTokens", Texture::Colour, "{file} 1 2 3 4 5 6 7 8 9 10 11 12",
                       {Usage()}, 2, After::Unchanged},
        CommandLineRow{"RefusedFile", Texture::Dxt1, "{file}", {Refusal()}, 1, After::Unchanged},
        CommandLineRow{"RefusedFileStillToldWithSuppress", Texture::Dxt1, "{file} /s", {Refusal()}, 1,
                       After::Unchanged},
        CommandLineRow{"ReadOnlyWithSuppress", Texture::ReadOnly, "{file} /s", {}, 0,
                       After::Compressed},
        CommandLineRow{"ReadOnlyAnsweredYes", Texture::ReadOnly, "{file}",
                       {ReadOnlyPrompt(), Success()}, 0, After::Compressed, false, {Answer::Yes}},
        CommandLineRow{"ReadOnlyAnsweredNoShowsTheUsage", Texture::ReadOnly, "{file}",
                       {ReadOnlyPrompt(), Usage()}, 1,
                       After::Unchanged, false, {Answer::No}},
        CommandLineRow{"Texture1024WithoutMips", Texture::Big1024NoMips, "{file} /u", {Success()}, 0,
                       After::Plain},
        CommandLineRow{"UncompressedOutputOfCompressedInput", Texture::ColourCompressed, "{file} /u",
                       {Success()}, 0, After::Plain},
        CommandLineRow{"CompressedInputStaysCompressed", Texture::ColourCompressed, "{file}",
                       {Success()}, 0, After::Compressed},
        CommandLineRow{"AlphaToMask", Texture::Alpha, "{file} /t", {Success()}, 0, After::Compressed,
                       true},
        CommandLineRow{"AlphaKeptWithoutT", Texture::Alpha, "{file}", {Success()}, 0,
                       After::Compressed}),
    [](const ::testing::TestParamInfo<CommandLineRow>& row) { return std::string(row.param.name); });

TEST(ProcessCommandLine, OptionsSetTheSettings) {
  ScratchFolder folder;
  MakeTexture(folder.File("a.ace"), Texture::Dxt1);  // refused, so nothing is written
  Settings settings;
  ScriptedMessenger messenger;
  // The tokens are passed in ready-made, with the options in mixed case. The settings are taken by
  // reference and keep the options even though the texture itself is refused.
  ProcessCommandLine({folder.File("a.ace"), "/S", "/u", "/T"}, settings, messenger);
  EXPECT_TRUE(settings.SuppressMessages);
  EXPECT_FALSE(settings.CompressOutput);
  EXPECT_TRUE(settings.ConvertAlphaToMask);
  // None of the options touches this setting, so it must still hold its default.
  EXPECT_TRUE(settings.AddMipsTo1024s);
}

// The counterpart of the table's Texture1024WithoutMips row: the same texture is rebuilt under the
// default settings, so the refusal here comes from this one switch.
TEST(ProcessCommandLine, A1024WithoutMipsIsRefusedWhenTheSettingIsOff) {
  ScratchFolder folder;
  const std::string path = folder.File("big.ace");
  MakeTexture(path, Texture::Big1024NoMips);
  Settings settings;
  settings.AddMipsTo1024s = false;
  ScriptedMessenger messenger;
  EXPECT_EQ(ProcessCommandLine({path}, settings, messenger), kExitNotRebuilt);
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"The file \"" + path + "\" cannot be zelopped."});
}

// A texture in a scratch folder whose rebuild is made to fail, and its
// bytes before, which the failure must leave in place.
class FailedRebuild : public ::testing::Test {
 protected:
  // Each test calls this first. Until then there is no file, and before_ is empty and proves
  // nothing.
  void Make(Texture texture) {
    MakeTexture(path_, texture);
    before_ = ReadBytes(path_);
  }

  ScratchFolder folder_;
  // Initialised from folder_, so it must stay declared after it: members are built in the order of
  // their declaration.
  const std::string path_ = folder_.File("tex.ace");
  std::vector<std::uint8_t> before_;
  ScriptedMessenger messenger_;
};

#ifndef _WIN32  // the failure comes from a POSIX file size limit
TEST_F(FailedRebuild, AFileServiceFailureIsReportedWithTheFileAndStatusOne) {
  Make(Texture::Colour);
  Settings settings;
  {
    // The limit makes the write itself fail halfway through the output. /u keeps compression from
    // shrinking the output, which might otherwise fit. The inner braces end the limit before the
    // checks, so whatever they or the test runner write is not cut short.
    FileSizeLimit limit(before_.size() / 2);
    EXPECT_EQ(ProcessCommandLine({path_, "/u"}, settings, messenger_), kExitNotRebuilt);
  }
  ASSERT_EQ(messenger_.shown().size(), 1u) << ::testing::PrintToString(messenger_.Texts());
  const Message& shown = messenger_.shown()[0];
  EXPECT_EQ(shown.icon, Icon::Critical);
  // Finding the text at position 0 means the message starts with it. The rest is the system's own
  // reason, of which only the part checked next is fixed.
  EXPECT_EQ(shown.text.rfind("The file \"" + path_ + "\" could not be zelopped: ", 0), 0u) << shown.text;
  EXPECT_NE(shown.text.find("File too large"), std::string::npos) << shown.text;
  EXPECT_EQ(ReadBytes(path_), before_);
  // The folder holds the original alone, so the failed write left no partial file beside it.
  EXPECT_EQ(folder_.List(), std::vector<std::string>{"tex.ace"});
}
#endif

TEST_F(FailedRebuild, ARebuildThatLeavesTheFileIsToldAsAFailureNamingIt) {
  // Past the checks a file can still fail to load (it changed after the
  // probe); the window must not go on to say "Done!".
  Make(Texture::Dxt1);
  // Called directly, which passes by the checks ProcessCommandLine makes first. The same kind of
  // texture given there is turned away with "cannot be zelopped."; here it gets as far as loading
  // and fails then.
  EXPECT_FALSE(RebuildAndReport(path_, RebuildOptions{}, messenger_));
  ASSERT_FALSE(messenger_.shown().empty());
  // Only the last message is fixed; others may come before it.
  const Message& last = messenger_.shown().back();
  EXPECT_EQ(last.text, "The file \"" + path_ + "\" could not be zelopped; it was left unchanged.");
  EXPECT_EQ(last.icon, Icon::Critical);
  EXPECT_EQ(ReadBytes(path_), before_);
}

TEST(ProcessCommandLine, AReadOnlyMarkThatCannotBeClearedIsAFileFailure) {
  ScratchFolder folder;
  const std::string path = folder.File("tex.ace");
  MakeTexture(path, Texture::Colour);
  ::chmod(path.c_str(), 0444);
  // The mode is set before this, because an immutable file refuses a change of mode as well. That
  // refusal is what makes clearing the read-only mark fail after the user has agreed. Making a
  // file immutable needs rights the test may not have, hence the skip.
  dideroz::testing::ImmutableFile immutable(path);
  if (!immutable.ok()) GTEST_SKIP() << "cannot make a file immutable here";
  ScriptedMessenger messenger({Answer::Yes});
  Settings settings;
  EXPECT_EQ(ProcessCommandLine({path}, settings, messenger), kExitNotRebuilt);
  // The read-only question comes first and is answered Yes from the script; the second message is
  // the failure.
  ASSERT_EQ(messenger.shown().size(), 2u) << ::testing::PrintToString(messenger.Texts());
  EXPECT_EQ(messenger.shown()[1].icon, Icon::Critical);
  EXPECT_EQ(messenger.shown()[1].text.rfind("The file \"" + path + "\" could not be zelopped: ", 0), 0u);
}

// ---------------------------------------------------------------------------
// The terminal messenger.

struct TerminalRow {
  const char* name;
  Message message;
  bool inIsTerminal;
  std::string input;
  Answer answer;
  std::string out;
  std::string err;
};

// A message with only an OK button has Ok as its default, and Show returns the same.
Message OkBox(const char* text, Icon icon) { return Message{text, icon, Buttons::Ok, Answer::Ok}; }

// Plain messages go to the output, warnings and errors to the error stream, and questions also to
// the error stream whatever their icon. The capital letter in [Y/n] or [y/N] marks what Enter
// gives. Replies are read without regard to case or surrounding blanks, so " N " is No. Only an
// empty line takes the default: at the end of input, or without a terminal, the answer is No even
// where the default is Yes.
TEST(TerminalMessenger, RoutesByIconAndAsksOnlyATerminal) {
  const Message question{"Zelop anyway?", Icon::None, Buttons::YesNo, Answer::Yes};
  const std::vector<TerminalRow> rows = {
      {"information to stdout, CR LF becomes LF", OkBox("a\r\nb", Icon::Information), true, "",
       Answer::Ok, "a\nb\n", ""},
      {"no icon to stdout", OkBox("Done!", Icon::None), false, "", Answer::Ok, "Done!\n", ""},
      {"exclamation to stderr", OkBox("You must specify a file", Icon::Exclamation), true, "", Answer::Ok,
       "", "You must specify a file\n"},
      {"critical to stderr", OkBox("bad", Icon::Critical), true, "", Answer::Ok, "", "bad\n"},
      // A question goes to stderr, which the user sees when the output is
      // redirected, and is answered from the input.
      {"Enter gives the default", question, true, "\n", Answer::Yes, "", "Zelop anyway? [Y/n] "},
      {"Enter gives a No default",
       Message{"q?", Icon::None, Buttons::YesNo, Answer::No}, true, "\n", Answer::No, "", "q? [y/N] "},
      {"n answers No", question, true, " N \n", Answer::No, "", "Zelop anyway? [Y/n] "},
      {"yes answers Yes", question, true, "yes\n", Answer::Yes, "", "Zelop anyway? [Y/n] "},
      {"asks again after nonsense", question, true, "maybe\ny\n", Answer::Yes, "",
       "Zelop anyway? [Y/n] Please answer y or n. [Y/n] "},
      {"end of input is No", question, true, "", Answer::No, "", "Zelop anyway? [Y/n] \n"},
      {"no terminal is No without reading", question, false, "y\n", Answer::No, "",
       "Zelop anyway? [Y/n] no (no terminal to answer on)\n"},
      {"a critical question goes to stderr",
       Message{"Sure?", Icon::Critical, Buttons::YesNo, Answer::Yes}, false, "", Answer::No, "",
       "Sure? [Y/n] no (no terminal to answer on)\n"},
  };
  for (const TerminalRow& row : rows) {
    // Each row has its own streams, so no reply or output carries over to the next.
    std::istringstream in(row.input);
    std::ostringstream out;
    std::ostringstream err;
    TerminalMessenger messenger(in, out, err, row.inIsTerminal);
    EXPECT_EQ(messenger.Show(row.message), row.answer) << row.name;
    EXPECT_EQ(out.str(), row.out) << row.name;
    EXPECT_EQ(err.str(), row.err) << row.name;
  }
}

// Standard error is unbuffered: every insertion is a write of its own. A
// reply typed ahead is echoed by the terminal when it arrives, so a prompt in
// pieces could show as "Zelop anyway?y [Y/n]".
class WritesRecorder : public std::stringbuf {
 public:
  std::vector<std::string> writes;

 protected:
  // Called at every flush. Whatever has gathered since the last one is stored as one write and the
  // buffer is emptied, so the list keeps the boundaries between writes that a plain string stream
  // would lose.
  int sync() override {
    // A flush with nothing new is no write and is not recorded.
    if (!str().empty()) writes.push_back(str());
    str("");
    return 0;
  }
};

TEST(TerminalMessenger, EachPromptIsOneWrite) {
  const Message question{"This file is marked as read-only.  Zelop anyway?", Icon::None,
                         Buttons::YesNo, Answer::Yes};
  for (const bool inIsTerminal : {true, false}) {
    std::istringstream in("maybe\ny\n");
    std::ostringstream out;
    WritesRecorder recorder;
    std::ostream err(&recorder);
    // Makes the stream flush after each insertion, as standard error does. A prompt put together
    // from two insertions would then show up as two entries.
    err << std::unitbuf;
    // With a terminal, "maybe" leads to the second prompt and "y" ends it, giving two writes.
    // Without one the same input is not read, and the question and its answer come out as a single
    // write.
    TerminalMessenger(in, out, err, inIsTerminal).Show(question);
    const std::vector<std::string> expected =
        inIsTerminal ? std::vector<std::string>{"This file is marked as read-only.  Zelop anyway? [Y/n] ",
                                                "Please answer y or n. [Y/n] "}
                     : std::vector<std::string>{
                           "This file is marked as read-only.  Zelop anyway? [Y/n] no (no terminal "
                           "to answer on)\n"};
    EXPECT_EQ(recorder.writes, expected) << inIsTerminal;
  }
}

// ---------------------------------------------------------------------------
// Start-up without a display.

TEST(HasDisplay, EitherVariableSetAndNotEmpty) {
  EXPECT_FALSE(HasDisplay(std::nullopt, std::nullopt));
  // An empty variable counts the same as one that is not set.
  EXPECT_FALSE(HasDisplay(std::string(), std::string()));
  EXPECT_TRUE(HasDisplay(std::string(":0"), std::nullopt));
  EXPECT_TRUE(HasDisplay(std::nullopt, std::string("wayland-0")));
}

// An override of "boxes" or "terminal" decides alone, even where no display was found. Otherwise
// boxes need both a display and a start from outside a terminal; the other combinations stay on
// the terminal. An empty override decides nothing: with a terminal and a display the road is still
// the terminal.
TEST(ChooseMessageRoad, TerminalWhenStartedFromOneBoxesFromADesktop) {
  struct Row {
    bool terminal;
    bool display;
    std::optional<std::string> override;
    MessageRoad road;
  };
  const Row rows[] = {
      {true, true, std::nullopt, MessageRoad::Terminal},
      {true, false, std::nullopt, MessageRoad::Terminal},
      {false, true, std::nullopt, MessageRoad::Boxes},
      {false, false, std::nullopt, MessageRoad::Terminal},
      {true, true, "boxes", MessageRoad::Boxes},
      {false, false, "boxes", MessageRoad::Boxes},
      {false, true, "terminal", MessageRoad::Terminal},
      {false, true, "Boxes", MessageRoad::Boxes},    // not a value: ignored
      {true, true, "", MessageRoad::Terminal},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ChooseMessageRoad(row.terminal, row.display, row.override), row.road)
        << row.terminal << row.display << row.override.value_or("(unset)");
  }
}

#ifdef _WIN32
// Started without a console and without DIDEROZ_MESSAGES, as Explorer starts
// it, the program answers in boxes: the desktop is there.
TEST(ChooseMessageRoad, ADesktopWithoutAConsoleGetsBoxes) {
  // Asserts something about the machine as well: the test has to run in a session with a desktop.
  EXPECT_TRUE(HasDesktop());
  EXPECT_EQ(ChooseMessageRoad(false, HasDesktop(), std::nullopt), MessageRoad::Boxes);
}

TEST(MessageBoxMessenger, IconsButtonsAndTheDefaultAsDescribed) {
  struct Row {
    Message message;
    // Leaves out MB_SETFOREGROUND, which every box carries and the loop adds.
    UINT style;
  };
  const Row rows[] = {
      {Message{"u", Icon::Information, Buttons::Ok, Answer::Ok}, MB_ICONINFORMATION | MB_OK},
      {Message{"e", Icon::Exclamation, Buttons::Ok, Answer::Ok}, MB_ICONEXCLAMATION | MB_OK},
      {Message{"c", Icon::Critical, Buttons::Ok, Answer::Ok}, MB_ICONERROR | MB_OK},
      {Message{"Done!", Icon::None, Buttons::Ok, Answer::Ok}, MB_OK},
      {Message{"q", Icon::None, Buttons::YesNo, Answer::Yes}, MB_YESNO | MB_DEFBUTTON1},
      {Message{"q", Icon::None, Buttons::YesNo, Answer::No}, MB_YESNO | MB_DEFBUTTON2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MessageBoxStyle(row.message), row.style | MB_SETFOREGROUND) << row.message.text;
  }
  const Message question{"q", Icon::None, Buttons::YesNo, Answer::Yes};
  EXPECT_EQ(AnswerFromMessageBox(IDYES, question), Answer::Yes);
  EXPECT_EQ(AnswerFromMessageBox(IDNO, question), Answer::No);
  // MessageBox returns 0 when it could not show the box. Only IDYES counts as consent to a
  // question, so this is No although the default button was Yes.
  EXPECT_EQ(AnswerFromMessageBox(0, question), Answer::No);  // no box: nothing agreed to
  EXPECT_EQ(AnswerFromMessageBox(-1, question), Answer::No);
  EXPECT_EQ(AnswerFromMessageBox(IDOK, Message{"x", Icon::None, Buttons::Ok, Answer::Ok}),
            Answer::Ok);
}
#endif

TEST(RunOnTerminal, AnInteractiveStartSaysSoInOneLineAndFails) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Settings settings;
  // No tokens means the user wanted the window, which cannot open here. The last argument says
  // whether the input is a terminal; nothing is asked in this case.
  EXPECT_EQ(RunOnTerminal({}, settings, in, out, err, false), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), std::string(kNoDisplayText) + "\n");
}

// The first token must be exactly --open, in lower case, with at most one token after it. --open
// alone gives an empty path, which is not the same as no value: the open form was used but names
// no file. What follows is taken as a path even if it looks like an option, as "/s" does.
TEST(PathToOpen, OnlyTheOpenFormStandingAlone) {
  const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> rows = {
      {{}, std::nullopt},
      {{"--open"}, ""},
      {{"--open", "my route/a.ace"}, "my route/a.ace"},
      {{"--open", "/s"}, "/s"},
      {{"--open", "a.ace", "/s"}, std::nullopt},  // the described line: usage
      {{"a.ace", "--open"}, std::nullopt},
      {{"--OPEN", "a.ace"}, std::nullopt},
      {{"./--open"}, std::nullopt},  // a texture named "--open"
  };
  for (const auto& [tokens, path] : rows) {
    EXPECT_EQ(PathToOpen(tokens), path) << ::testing::PrintToString(tokens);
  }
}

TEST(RunOnTerminal, OpeningATextureWithoutADisplayLeavesItAlone) {
  ScratchFolder folder;
  const std::string texture = folder.File("tex.ace");
  MakeTexture(texture, Texture::Colour);
  const std::vector<std::uint8_t> before = ReadBytes(texture);
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Settings settings;
  // Opening means showing the texture in the window, so without a display it ends like a start
  // with no arguments. The bytes are compared to show that it was not rebuilt instead.
  EXPECT_EQ(RunOnTerminal({"--open", texture}, settings, in, out, err, false), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), std::string(kNoDisplayText) + "\n");
  EXPECT_EQ(ReadBytes(texture), before);
}

TEST(RunOnTerminal, RebuildsAndWritesTheMessagesToTheStreams) {
  PrivateTempDir temp;
  ScratchFolder folder;
  const std::string good = folder.File("good.ace");
  const std::string locked = folder.File("locked.ace");
  MakeTexture(good, Texture::Colour);
  MakeTexture(locked, Texture::ReadOnly);
  Settings settings;
  // A "y" lies ready, but both runs are told the input is no terminal. The second run must answer
  // No without taking it.
  std::istringstream in("y\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunOnTerminal({good}, settings, in, out, err, false), kExitRebuilt);
  EXPECT_EQ(out.str(), "  Success!       \n");
  // Without a terminal nobody can agree to clearing the mark.
  out.str("");
  // The refused question leads to the usage text, yet the status says the texture was not rebuilt
  // and not that the line was wrong.
  EXPECT_EQ(RunOnTerminal({locked}, settings, in, out, err, false), kExitNotRebuilt);
  EXPECT_EQ(out.str(),
            "command line options: dideroz.exe <filename> [/s] [/u] [/t]\n"
            "/s - suppress popup messages\n"
            "/u - leave output uncompressed\n"
            "/t - convert 8-bit alpha to 1-bit (trans)\n");
  EXPECT_FALSE(OwnerMayWrite(locked));
  // The error stream was not emptied between the runs, so this also shows that the successful one
  // wrote nothing to it.
  EXPECT_EQ(err.str(), "This file is marked as read-only.  Zelop anyway? [Y/n] no (no terminal to answer on)\n");
}

// After the usage text, the terminal road says what was wrong and what to
// type; the usage text itself stays as it is.
TEST(RunOnTerminal, AHintFollowsTheUsageText) {
  PrivateTempDir temp;
  ScratchFolder folder;
  const std::string good = folder.File("good.ace");
  MakeTexture(good, Texture::Colour);
  const std::string usage =
      "command line options: dideroz.exe <filename> [/s] [/u] [/t]\n"
      "/s - suppress popup messages\n"
      "/u - leave output uncompressed\n"
      "/t - convert 8-bit alpha to 1-bit (trans)\n";
  // The blank in the name is deliberate: the suggested command works only if the path is quoted.
  const std::string route = folder.File("My Route");
  std::filesystem::create_directory(route);
  // The folder as the user's shell takes it back.
#ifdef _WIN32
  const std::string typed = "\"" + route + "\"";
#else
  // Single quotes for a POSIX shell, double quotes in the Windows branch above, so the hint can be
  // pasted back as it stands.
  const std::string typed = "'" + route + "'";
#endif
  struct Row {
    std::vector<std::string> tokens;
    std::string err;
  };
  const Row rows[] = {
      {{route}, "dideroz: " + route + " is a folder; dideroz -r " + typed +
                    " rebuilds the textures in it (dideroz --help)\n"},
      {{folder.File("gone.ace")}, "dideroz: " + folder.File("gone.ace") +
                                      " does not exist; dideroz FILE [/s] [/u] [/t] rebuilds one texture "
                                      "(dideroz --help)\n"},
      {{good, "/x"}, "dideroz: /x is none of /s, /u and /t; put the options of the batch mode first "
                     "(dideroz --help)\n"},
  };
  // The three rows share the usage text on the output and the usage status; only the hint differs.
  // It goes to the error stream, apart from the usage text.
  for (const Row& row : rows) {
    Settings settings;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunOnTerminal(row.tokens, settings, in, out, err, false), kExitUsage);
    EXPECT_EQ(out.str(), usage);
    EXPECT_EQ(err.str(), row.err);
  }
  // The box road shows the usage text alone.
  ScriptedMessenger boxes;
  Settings settings;
  // The same folder through ProcessCommandLine with a messenger of its own: one message and no
  // hint, so the hint belongs to RunOnTerminal's side.
  EXPECT_EQ(ProcessCommandLine({route}, settings, boxes), kExitUsage);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, UsageText());
}

}  // namespace
}  // namespace dideroz::testing
