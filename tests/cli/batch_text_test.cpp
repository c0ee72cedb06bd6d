// The batch mode's pieces that need no texture: the option table, the JSON
// strings and the progress line.
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/batch_options.h"
#include "cli/json_text.h"
#include "cli/progress_line.h"

namespace dideroz {
namespace {

// ---------------------------------------------------------------------------
// Which command lines are the batch mode's, and what they set.

TEST(IsBatchCommandLine, OptionsFirstAndNeverTheWindowsOwn) {
  // In these rows the first argument settles the answer. A leading dash means batch, even for a
  // bare "-" or for "--" before a name that starts with a dash. "--open" is the exception, and an
  // empty line, a plain file name or a slash option is not batch.
  const std::pair<std::vector<std::string>, bool> rows[] = {
      {{}, false},
      {{"tex.ace", "/s"}, false},
      {{"/u"}, false},
      {{"-n", "tex.ace"}, true},
      {{"--", "-tex.ace"}, true},
      {{"-"}, true},
      {{"--open", "tex.ace"}, false},
  };
  // PrintToString puts the argument list in the failure message, since the rows carry no names of
  // their own.
  for (const auto& [arguments, batch] : rows) {
    EXPECT_EQ(IsBatchCommandLine(arguments), batch) << ::testing::PrintToString(arguments);
  }
}

// Each row pairs a command line with the complete set of options it must give, so a parser that
// sets an extra field fails just as one that misses a field does.
TEST(ParseBatchCommandLine, EveryOptionAloneAndCombined) {
  struct Row {
    std::vector<std::string> arguments;
    BatchOptions expected;
  };
  // Starts from default options with the single path "a" and applies one change. Fields the change
  // leaves alone keep their defaults, and the comparisons below then require those defaults of the
  // parser. Rows with other paths, or none, build their options in a lambda called on the spot.
  const auto with = [](auto change) {
    BatchOptions options;
    options.paths = {"a"};
    change(options);
    return options;
  };
  // The rows cover short and long spellings, values given as a separate argument, attached ("-j8")
  // or after "=", and options placed after a path, as in "-n a -u".
  const Row rows[] = {
      {{"-r", "a"}, with([](BatchOptions& o) { o.recursive = true; })},
      {{"--recursive", "a"}, with([](BatchOptions& o) { o.recursive = true; })},
      {{"-n", "a"}, with([](BatchOptions& o) { o.check = true; })},
      {{"--check", "a"}, with([](BatchOptions& o) { o.check = true; })},
      {{"-u", "a"}, with([](BatchOptions& o) { o.uncompressed = true; })},
      {{"--uncompressed", "a"}, with([](BatchOptions& o) { o.uncompressed = true; })},
      {{"-t", "a"}, with([](BatchOptions& o) { o.mask = true; })},
      {{"--mask", "a"}, with([](BatchOptions& o) { o.mask = true; })},
      {{"--add-mips-to-1024s", "a"}, with([](BatchOptions& o) { o.addMipsTo1024s = true; })},
      {{"-f", "a"}, with([](BatchOptions& o) { o.force = true; })},
      {{"--force", "a"}, with([](BatchOptions& o) { o.force = true; })},
      {{"-o", "out dir", "a"}, with([](BatchOptions& o) { o.output = "out dir"; })},
      {{"--output=out", "a"}, with([](BatchOptions& o) { o.output = "out"; })},
      {{"-j", "3", "a"}, with([](BatchOptions& o) { o.jobs = 3; })},
      {{"-j8", "a"}, with([](BatchOptions& o) { o.jobs = 8; })},
      {{"--jobs=1", "a"}, with([](BatchOptions& o) { o.jobs = 1; })},
      {{"-q", "a"}, with([](BatchOptions& o) { o.verbosity = Verbosity::Quiet; })},
      {{"--quiet", "a"}, with([](BatchOptions& o) { o.verbosity = Verbosity::Quiet; })},
      {{"-v", "a"}, with([](BatchOptions& o) { o.verbosity = Verbosity::Verbose; })},
      {{"--json", "a"}, with([](BatchOptions& o) { o.json = true; })},
      {{"--json-lines", "a"}, with([](BatchOptions& o) { o.json = true; })},
      // Long options may be shortened to any unique prefix; an exact name
      // wins over longer ones it starts.
      {{"--rec", "--js", "--ou=o", "a"}, with([](BatchOptions& o) {
         // "--js" starts both --json and --json-lines, yet it is accepted because both set the
         // same field. "--j" also starts --jobs and is refused among the usage errors below. In
         // the same way "--ou" can only be --output, while "--o" could also be --overwrite.
         o.recursive = o.json = true;
         o.output = "o";
       })},
      {{"--jo=2", "a"}, with([](BatchOptions& o) { o.jobs = 2; })},
      {{"-o", "-dash", "a"}, with([](BatchOptions& o) { o.output = "-dash"; })},
      {{"-p", "--backup", "a"}, with([](BatchOptions& o) {
         // --backup takes a value only after "=". The "a" that follows here therefore stays a path
         // and the suffix falls back to ".bak"; "--backup=~" in the next row sets it to "~".
         o.preserve = true;
         o.backupSuffix = ".bak";
       })},
      {{"--backup=~", "a"}, with([](BatchOptions& o) { o.backupSuffix = "~"; })},
      {{"-o", "o", "--overwrite", "a"}, with([](BatchOptions& o) {
         // --overwrite is accepted here because --output comes with it; alone it is a usage error.
         o.output = "o";
         o.overwrite = true;
       })},
      {{"--files-from", "-", "-0"}, [] {
         // A list of files stands in for PATH, so the paths stay empty and the `with` helper,
         // which adds "a", cannot be used. The "-" is taken as the value of --files-from, not as a
         // path.
         BatchOptions o;
         o.filesFrom = "-";
         o.nulSeparated = true;
         return o;
       }()},
      {{"-rnut", "--json", "-j2", "-v", "a"}, with([](BatchOptions& o) {
         // "-rnut" is four flags in one argument: r, n, u and t. "-j2" carries its value without a
         // space.
         o.recursive = o.check = o.uncompressed = o.mask = o.json = true;
         o.jobs = 2;
         o.verbosity = Verbosity::Verbose;
       })},
      {{"-rf", "-o", "o", "--add-mips-to-1024s", "-q", "a"}, with([](BatchOptions& o) {
         o.recursive = o.force = o.addMipsTo1024s = true;
         o.output = "o";
         o.verbosity = Verbosity::Quiet;
       })},
      {{"-n", "a", "-u"}, with([](BatchOptions& o) { o.check = o.uncompressed = true; })},
      {{"-n", "--", "-u", "--json", "my file"}, [] {
         // After "--" everything is a path, even "-u" and "--json", so neither `uncompressed` nor
         // `json` is set.
         BatchOptions o;
         o.check = true;
         o.paths = {"-u", "--json", "my file"};
         return o;
       }()},
      {{"-n", "b", "a", "b"}, [] {
         // Paths keep their order and their duplicates: "b a b" comes back as three entries,
         // neither sorted nor merged.
         BatchOptions o;
         o.check = true;
         o.paths = {"b", "a", "b"};
         return o;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    const BatchCommandLine parsed = ParseBatchCommandLine(row.arguments);
    // This has to be an ASSERT: it leaves the test when no options came back, before the next line
    // dereferences them. The parser's message is printed as the reason.
    ASSERT_TRUE(parsed.options) << parsed.err;
    const BatchOptions& o = *parsed.options;
    const BatchOptions& e = row.expected;
    // Comparing field by field makes a failure name the option that differs. A field without a
    // line here goes unchecked, so one added to BatchOptions needs its own.
    EXPECT_EQ(o.paths, e.paths);
    EXPECT_EQ(o.recursive, e.recursive);
    EXPECT_EQ(o.check, e.check);
    EXPECT_EQ(o.uncompressed, e.uncompressed);
    EXPECT_EQ(o.mask, e.mask);
    EXPECT_EQ(o.addMipsTo1024s, e.addMipsTo1024s);
    EXPECT_EQ(o.force, e.force);
    EXPECT_EQ(o.output, e.output);
    EXPECT_EQ(o.jobs, e.jobs);
    EXPECT_EQ(o.verbosity, e.verbosity);
    EXPECT_EQ(o.json, e.json);
    EXPECT_EQ(o.overwrite, e.overwrite);
    EXPECT_EQ(o.preserve, e.preserve);
    EXPECT_EQ(o.backupSuffix, e.backupSuffix);
    EXPECT_EQ(o.filesFrom, e.filesFrom);
    EXPECT_EQ(o.nulSeparated, e.nulSeparated);
    EXPECT_TRUE(parsed.out.empty() && parsed.err.empty());
  }
}

// Usage errors in the words of the GNU tools, each followed by the pointer
// to --help, on standard error with status 2.
TEST(ParseBatchCommandLine, UsageErrorsEndWithStatusTwoOnStandardError) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;  // the first line
  };
  // The wording depends on the error. A missing value quotes the option as typed ('-o'), while a
  // bad value names the long form, so "-j 0" complains about '--jobs'. In the bundle "-rz" only
  // the unknown letter is named. "-x" without a path reports the unknown option, not the missing
  // PATH. For --jobs, 0 and 1025 are the nearest values outside the range 1 to 1024.
  const Row rows[] = {
      {{"-z", "a"}, "dideroz: unknown option '-z'"},
      {{"-rz", "a"}, "dideroz: unknown option '-z'"},
      {{"-x"}, "dideroz: unknown option '-x'"},
      {{"--unknown", "a"}, "dideroz: unknown option '--unknown'"},
      {{"--o", "x", "a"}, "dideroz: option '--o' is ambiguous; possibilities: '--output' '--overwrite'"},
      {{"-j", "abc", "a"}, "dideroz: option '--jobs' needs a number from 1 to 1024, not 'abc'"},
      {{"-j", "0", "a"}, "dideroz: option '--jobs' needs a number from 1 to 1024, not '0'"},
      {{"--jobs=1025", "a"}, "dideroz: option '--jobs' needs a number from 1 to 1024, not '1025'"},
      {{"--jobs"}, "dideroz: option '--jobs' needs a value (N)"},
      {{"-o"}, "dideroz: option '-o' needs a value (DIR)"},
      {{"-o", "", "a"}, "dideroz: option '--output' needs a value (DIR), not ''"},
      {{"--backup=", "a"}, "dideroz: option '--backup' needs a value (SUFFIX), not ''"},
      {{"--j", "a"}, "dideroz: option '--j' is ambiguous; possibilities: '--jobs' '--json'"},
      {{"--check=yes", "a"}, "dideroz: option '--check' doesn't allow an argument"},
      {{"-q", "-v", "a"}, "dideroz: options '--quiet' and '--verbose' cannot be used together"},
      {{"-n", "-o", "out", "a"}, "dideroz: options '--check' and '--output' cannot be used together"},
      {{"-o", "out", "--backup", "a"}, "dideroz: options '--output' and '--backup' cannot be used together"},
      {{"--overwrite", "a"}, "dideroz: option '--overwrite' needs --output"},
      {{"-0", "a"}, "dideroz: option '--null' needs --files-from"},
      {{"--backup=sub/x", "a"}, "dideroz: option '--backup' needs a suffix without a folder, not 'sub/x'"},
      {{"-n"}, "dideroz: missing PATH: name a texture or a folder (or --files-from a list of them)"},
      {{"-r"}, "dideroz: missing PATH: name a texture or a folder (or --files-from a list of them)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    const BatchCommandLine parsed = ParseBatchCommandLine(row.arguments);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.status, 2);
    EXPECT_EQ(parsed.out, "");
    // The whole text is compared, so a second message or a missing final newline fails too.
    EXPECT_EQ(parsed.err, row.message + "\nTry 'dideroz --help' for more information.\n");
  }
}

TEST(ParseBatchCommandLine, HelpAndVersionOnStandardOutputWithStatusZero) {
  // Only the first list spells out its type; the element type is deduced from it, and the bare
  // braces after it could not supply one. The last row shows that --help wins over an otherwise
  // valid command line: no options come back.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--he"}, {"-n", "--help", "a"}}) {
    const BatchCommandLine parsed = ParseBatchCommandLine(arguments);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.out, BatchHelpText());
    EXPECT_EQ(parsed.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    const BatchCommandLine version = ParseBatchCommandLine({option});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "dideroz 0.2.14\n");
  }

  // The help is made from the option table: every option is in it, and it
  // fits a terminal of 80 columns.
  const std::string help = BatchHelpText();
  // The leading spaces and the space at the end tie each match to a whole entry in the option
  // column, so a longer option name or a mention in running text does not satisfy it.
  for (const char* option : {"  -r, --recursive ", "  -n, --check ", "  -u, --uncompressed ", "  -t, --mask ",
                             "  --add-mips-to-1024s ", "  -f, --force ", "  -o, --output DIR ",
                             "  --overwrite ", "  -p, --preserve ", "  --backup[=SUFFIX] ",
                             "  --files-from FILE ", "  -0, --null ", "  -j, --jobs N ", "  -q, --quiet ",
                             "  -v, --verbose ", "  --json, --json-lines ", "  -V, --version ", "  -h, --help ",
                             "JSON Lines", "dideroz FILE [/s] [/u] [/t]"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Nothing of the parser's own notes, and the hidden option stays hidden.
  for (const char* noise : {"Excludes", "Needs", "REQUIRED", "completion"}) {
    EXPECT_EQ(help.find(noise), std::string::npos) << noise;
  }
  std::istringstream lines(help);
  // size() counts bytes, which equals columns as long as the help is plain ASCII.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// ---------------------------------------------------------------------------
// JSON strings.

TEST(JsonString, EscapesWhatJsonRequiresAndReplacesBytesThatAreNotUtf8) {
  // The string with a NUL inside gives its length, 8, because a plain literal would end at the
  // NUL. Literals are split before "e" and "b" because a hex escape swallows every hex digit after
  // it. Each invalid byte becomes its own U+FFFD (EF BF BD): the overlong C0 AF gives two, the
  // surrogate three, F4 90 80 80 four. DEL is escaped as well, and "/" is not.
  const std::pair<std::string, std::string> rows[] = {
      {"", "\"\""},
      {"plain/path.ace", "\"plain/path.ace\""},
      {"quo\"te\\back", "\"quo\\\"te\\\\back\""},
      {"tab\tnew\nret\r", "\"tab\\tnew\\nret\\r\""},
      {std::string("nul\0x\x01\x1f\x7f", 8), "\"nul\\u0000x\\u0001\\u001f\\u007f\""},
      {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x9A\x82", "\"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x9A\x82\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                               // cut short
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},               // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
      {"/", "\"/\""},
  };
  for (const auto& [text, json] : rows) EXPECT_EQ(JsonString(text), json) << text;
}

TEST(JsonString, Utf8AndBase64) {
  // The valid rows reach U+FFFF and U+10FFFF, the last code point. The refused ones are a byte
  // that UTF-8 does not use, a sequence cut short, an overlong form, the surrogate U+DFFF and a
  // continuation byte on its own.
  const std::pair<std::string, bool> utf8[] = {
      {"", true}, {"abc", true}, {"\xC3\xB6", true}, {"\xEF\xBF\xBF", true}, {"\xF4\x8F\xBF\xBF", true},
      {"\xFF", false}, {"\xC3", false}, {"\xE0\x80\x80", false}, {"\xED\xBF\xBF", false},
      {"\x80", false},
  };
  for (const auto& [text, valid] : utf8) EXPECT_EQ(IsUtf8(text), valid) << text;
  // One to four input bytes cover every padding: "f" ends in "==", "fo" in "=", and "foo" needs
  // none. The last row starts with FF FE 2F, which gives "//4v" and so fixes the standard alphabet
  // with "/".
  const std::pair<std::string, std::string> base64[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"\xFF\xFE/x.ace", "//4veC5hY2U="},
  };
  for (const auto& [text, encoded] : base64) EXPECT_EQ(Base64(text), encoded) << text;
}

// ---------------------------------------------------------------------------
// The progress line.

TEST(ProgressLine, RedrawsInPlaceAndKeepsOutOfTheLinesAbove) {
  using namespace std::chrono_literals;
  std::ostringstream out;
  std::ostringstream err;
  // The times are handed to Show, so the test controls the redraw interval without sleeping.
  const ProgressLine::Clock::time_point t0{};
  {
    // The inner block ends the life of `line` before the last expectation, which checks what its
    // destructor writes. The streams are declared outside because they must outlive it.
    ProgressLine line(out, err, true);
    line.Show("1 of 3", t0 + 1s);
    EXPECT_EQ(err.str(), "\r1 of 3");
    line.PrintOut("a line\n");
    EXPECT_EQ(out.str(), "a line\n");
    // err still holds the first drawing. PrintOut then adds an erase, six blanks for the six
    // characters of "1 of 3" between two carriage returns, and draws the same text again below the
    // printed line.
    EXPECT_EQ(err.str(), "\r1 of 3\r      \r\r1 of 3");
    // Emptying the buffer lets the next expectation see only what is written from here on.
    err.str("");
    // Too soon after the last drawing: kept for later.
    line.Show("2 of 30", t0 + 1s + 50ms);
    EXPECT_EQ(err.str(), "");
    line.PrintErr("a note\n");
    // The erase covers the six characters on screen, not the seven of the waiting text. The redraw
    // after the note then shows "2 of 30", so a held-back text appears with the next print.
    EXPECT_EQ(err.str(), "\r      \ra note\n\r2 of 30");
    err.str("");
    line.Show("3 of 3", t0 + 2s);
    // The new text is one character shorter than "2 of 30", so it is padded with a blank to cover
    // the leftover "0", then drawn again to leave the cursor right behind it.
    EXPECT_EQ(err.str(), "\r3 of 3 \r3 of 3");
    err.str("");
  }
  // Gone at the end.
  EXPECT_EQ(err.str(), "\r      \r");
}

TEST(ProgressLine, NothingWhereStandardErrorIsNoTerminal) {
  std::ostringstream out;
  std::ostringstream err;
  {
    ProgressLine line(out, err, false);
    // Without a terminal this draws nothing, so the prints below have nothing to erase or redraw
    // and their text passes through unchanged.
    line.Show("1 of 3");
    line.PrintOut("a line\n");
    line.PrintErr("a note\n");
    // Clear, and the destructor after it, must add no carriage return or blanks either; the exact
    // comparison of err below would show them.
    line.Clear();
  }
  EXPECT_EQ(out.str(), "a line\n");
  EXPECT_EQ(err.str(), "a note\n");
}

}  // namespace
}  // namespace dideroz
