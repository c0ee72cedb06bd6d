/*
 * Turns the arguments after the program's name into BatchOptions, or into a text and an exit
 * status that end the run. One CLI11 app, built by MakeApp, is the source for everything: TableOf
 * reads its options back as plain entries, and the parser, the help and the public option table
 * work from those. ParseBatchCommandLine first lets Normalised rewrite the arguments into one
 * strict spelling, then has CLI11 store the values, then checks what CLI11 can't: the job count
 * and the options that exclude or need each other. Usage errors travel as exceptions and are
 * turned into text and status in that one function.
 */
#include "cli/batch_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "core/compressor.h"
#include "core/version.h"
#include "pass/pass_runner.h"

namespace dideroz {

// The header's extern declaration gives this const pointer external linkage; a namespace-scope
// const without it would be local to this translation unit.
const char* const kProgramVersion = kVersionText;

namespace {

// Both the help text of -j and the check in JobsFrom read this limit, so they can't disagree.
constexpr int kMostJobs = 1024;

// The help's columns: options, then their text wrapped to fit 80 columns.
constexpr std::size_t kOptionColumn = 26;
// 80 - 26 leaves 54 columns for the text beside the options.
constexpr std::size_t kTextWidth = 80 - kOptionColumn;

// The options whose value may be left out (given only as --name=VALUE, as
// getopt_long's optional arguments), with the value they then take.
const std::map<std::string, std::string>& OptionalValues() {
  // The key is the option's first long name, as TableOf and Normalised both look it up by that
  // one. A key that differs from it would make the option demand a value.
  static const std::map<std::string, std::string> values{{"backup", kDefaultBackupSuffix}};
  return values;
}

// `text` with line ends between words so that no line is wider than
// `width`; the help indents each new line to the text's column.
std::vector<std::string> WrappedLines(const std::string& text, std::size_t width) {
  // Starting with one empty line keeps lines.back() valid and makes an empty text yield one line,
  // not none; HelpOf needs that line to print the label of an option without a description.
  std::vector<std::string> lines(1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t word = end - start;
    std::string& line = lines.back();
    // The 1 is the space before the word. At width 54, a line of 50 characters takes a word of 3
    // (50 + 1 + 3 = 54), while a word of 4 starts a new line. A word wider than the whole line is
    // never split; it gets a line of its own and sticks out.
    if (!line.empty() && line.size() + 1 + word > width) {
      lines.emplace_back();
    } else if (!line.empty()) {
      line += ' ';
    }
    lines.back().append(text, start, word);
    // Steps over the space. After the last word this is text.size() + 1, which ends the loop as
    // well.
    start = end + 1;
  }
  return lines;
}

// The last line gets its line end too, so paragraphs can be joined with a single '\n' between them
// to leave one blank line.
std::string Wrapped(const std::string& text, std::size_t width = 80) {
  std::string wrapped;
  for (const std::string& line : WrappedLines(text, width)) wrapped += line + '\n';
  return wrapped;
}

// Parsed values that the table binds before they are checked.
struct RawValues {
  // Kept as text so that JobsFrom can refuse a bad number in the same words as the other usage
  // errors. Empty means not given, since Normalised lets no empty value through.
  std::string jobs;
  std::string completion;
};

const char* kDescription =
    "Rebuilds the mip levels of .ace textures. Each PATH is a texture or a folder; a folder's "
    ".ace files are taken in name order, its subfolders' only with -r.";

// The option table: every option with its help line, bound to `options`.
// The hidden one (no group) prints the shell completions at build time.
std::unique_ptr<CLI::App> MakeApp(BatchOptions& options, RawValues& raw) {
  // The app keeps references to `options` and `raw` and writes through them while parsing, so both
  // must outlive any parse. Options are added in the order the help shows them, apart from help
  // and version, which TableOf moves to the end.
  auto app = std::make_unique<CLI::App>(kDescription, "dideroz");
  app->set_help_flag("-h,--help", "Print this help and exit");
  app->set_version_flag("-V,--version", std::string("dideroz ") + kProgramVersion,
                        std::string("Print the program's version and exit"));

  app->add_flag("-r,--recursive", options.recursive,
                "Walk the subfolders of each folder too, at every depth, as the directory window "
                "does; links to folders are not followed");
  app->add_flag("-n,--check", options.check,
                "Rebuild nothing: tell each texture's type, whether it can be rebuilt, and whether "
                "its lower levels are what a rebuild would write (\"stale mips\" where they are not)");
  app->add_flag("-u,--uncompressed", options.uncompressed, "Write the rebuilt textures uncompressed");
  app->add_flag("-t,--mask", options.mask, "Turn 8-bit alpha into a 1-bit mask");
  app->add_flag("--add-mips-to-1024s", options.addMipsTo1024s,
                "Rebuild 1024 x 1024 textures without mips as well; beware of cab backgrounds and "
                "route loading screens, which have none on purpose");
  app->add_flag("-f,--force", options.force, "Clear the read-only mark of a texture before rebuilding it");
  // Bound to an optional, which stays without a value when -o isn't given; CheckCombinations tells
  // from that whether there is an output folder.
  app->add_option("-o,--output", options.output,
                  "Write the rebuilt textures below DIR, at their paths below each PATH, and leave "
                  "the originals alone; a copy there that holds what would be written is already "
                  "current, a different one is refused")
      ->type_name("DIR");
  app->add_flag("--overwrite", options.overwrite,
                "With -o: replace a different copy below DIR, in one step (a link there is "
                "replaced, never followed)");
  app->add_flag("-p,--preserve", options.preserve,
                "Keep each rebuilt texture's modification and access times (by default it gets a "
                "new time, which sync and packaging tools look for)");
  app->add_option("--backup", options.backupSuffix,
                  "Keep the old file beside the rebuilt one, named with SUFFIX (default: " +
                      std::string(kDefaultBackupSuffix) +
                      ") added; a texture whose backup name is taken is refused")
      ->type_name("SUFFIX");
  app->add_option("--files-from", options.filesFrom,
                  "Take the paths from FILE too (\"-\": standard input), one a line")
      ->type_name("FILE");
  app->add_flag("-0,--null", options.nulSeparated,
                "The paths of --files-from are separated by NUL bytes, as find -print0 writes them");
  // The help's "one per core" is the processors this process may run on
  // (its CPU affinity), which is the number it shows.
  const int cores = PassRunner::DefaultWorkers();
  app->add_option("-j,--jobs", raw.jobs,
                  "Textures worked on at once, 1 to " + std::to_string(kMostJobs) +
                      "; the output is the same for every N (default: one per core, " +
                      std::to_string(cores) + " here)")
      ->type_name("N");
  // Quiet and verbose set the same field, so the later one would win silently; CheckCombinations
  // refuses the pair by looking at the arguments instead.
  app->add_flag_function(
      "-q,--quiet", [&options](std::int64_t) { options.verbosity = Verbosity::Quiet; },
      "Tell only the textures that were refused, failed or have stale mips; no summary "
      "(except with --json), no progress line");
  app->add_flag_function(
      "-v,--verbose", [&options](std::int64_t) { options.verbosity = Verbosity::Verbose; },
      "Tell each folder as it is entered, and each texture's size before and after");
  // Two names for one flag. Normalised writes either of them as the first, --json, and counts them
  // as one option when it completes a shortened name.
  app->add_flag("--json,--json-lines", options.json,
                "JSON Lines: one JSON object per line for each texture (path, type_code, "
                "description, action, result, reason, bytes_before, bytes_after), then one for "
                "the summary");
  app->add_flag("--dxt1", options.dxt1,
                "Rebuild the lower levels of DXT1 textures too, from their top level's blocks, "
                "which are kept; with --check, tell how far their lower levels lie from that "
                "rebuild's source (PSNR)");
  // The dereference relies on the check below: CLI11 runs it on the value before this function is
  // called, so an unknown name never gets here.
  app->add_option_function<std::string>(
         "--compressor",
         [&options](const std::string& name) { options.compressor = *CompressorNamed(name); },
         "How compressed textures are written: zlib (the default, the bytes DiderOz has always "
         "written), fast (libdeflate, about half the time, a little smaller) or small "
         "(libdeflate's highest level, for textures to publish); all read alike, and a texture "
         "is current when it holds exactly what NAME writes")
      ->type_name("NAME")
      ->check([](const std::string& name) {
        return CompressorNamed(name) ? std::string() : std::string("NAME is zlib, fast or small");
      });
  app->add_option_function<std::string>(
         "--memory",
         [&options](const std::string& size) { options.memory = ParseMemorySize(size); },
         "The memory the textures worked on at once may take together, e.g. 500M or 2G; a "
         "texture that does not fit waits, one larger than SIZE runs alone (default: half of "
         "the memory the system says is available)")
      ->type_name("SIZE")
      ->check([](const std::string& size) {
        return ParseMemorySize(size) ? std::string() : std::string("SIZE is a number of bytes with K, M, G or T");
      });
  // The empty group marks the option as hidden for TableOf, which leaves it out of the help but
  // includes it when the parser asks for all options.
  app->add_option("--completion", raw.completion, "")->group("");
  // A vector takes any number of paths, in the order given. It isn't marked as required here,
  // because --files-from can stand in for it; CheckCombinations tests for that.
  app->add_option("PATH", options.paths, "A texture or a folder")->type_name("");
  return app;
}

// The options of `app`; the hidden one only when `hidden`.
std::vector<BatchOptionEntry> TableOf(const CLI::App& app, bool hidden = false) {
  std::vector<BatchOptionEntry> table;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() || (option->get_group().empty() && !hidden)) continue;
    BatchOptionEntry entry;
    entry.shortNames = option->get_snames();
    entry.longNames = option->get_lnames();
    // An empty value is how Normalised, Label and HelpOf recognise a flag, so an option that takes
    // a value needs a type name that isn't empty.
    if (option->get_type_size() > 0) entry.value = option->get_type_name();
    entry.optionalValue = !entry.longNames.empty() && OptionalValues().contains(entry.longNames.front());
    entry.description = option->get_description();
    table.push_back(std::move(entry));
  }
  // Help and version close the list, as GNU tools list them.
  std::stable_partition(table.begin(), table.end(), [](const BatchOptionEntry& entry) {
    // True keeps an entry in the front part, and the stable partition leaves the order within both
    // parts as it was. Testing for no long names first keeps front() off an empty vector.
    return entry.longNames.empty() || (entry.longNames.front() != "help" && entry.longNames.front() != "version");
  });
  return table;
}

// "-o, --output DIR" or "--backup[=SUFFIX]".
std::string Label(const BatchOptionEntry& entry) {
  std::string label;
  // The label is empty only before the first name, which therefore gets no comma; the flag of
  // --json comes out as "--json, --json-lines".
  for (const std::string& name : entry.shortNames) label += (label.empty() ? "-" : ", -") + name;
  for (const std::string& name : entry.longNames) label += (label.empty() ? "--" : ", --") + name;
  if (!entry.value.empty()) label += entry.optionalValue ? "[=" + entry.value + "]" : " " + entry.value;
  return label;
}

std::string HelpOf(const std::vector<BatchOptionEntry>& table) {
  std::string help = "Usage: dideroz [OPTION]... [--] PATH...\n" + Wrapped(kDescription) + "\nOptions:\n";
  for (const BatchOptionEntry& entry : table) {
    std::string label = "  " + Label(entry);
    const std::vector<std::string> lines = WrappedLines(entry.description, kTextWidth);
    // At least one space must part label and text. A label of 25 characters still shares the line
    // with its text; one of 26 gets a line of its own, and the text starts below it.
    if (label.size() + 1 > kOptionColumn) {
      help += label + '\n';
      label.clear();
    }
    for (const std::string& line : lines) {
      // Pads the label on the first line. Once the label is cleared, the same call produces the 26
      // spaces that indent each further line.
      label.resize(kOptionColumn, ' ');
      help += label + line + '\n';
      label.clear();
    }
  }
  help += '\n' +
          Wrapped("The JSON output is JSON Lines: each line is one whole JSON object, so a "
                  "script may read it line by line (jq does).") +
          '\n' +
          Wrapped("The single-file form, dideroz FILE [/s] [/u] [/t], still rebuilds one texture "
                  "and answers in messages.") +
          '\n' +
          Wrapped("Exit status: 0 when every texture was rebuilt or already current (with "
                  "--check: has current mips), 1 when any was refused, failed or has stale mips, "
                  "2 for a usage error, 130 when interrupted.");
  return help;
}

// A usage error, in the words of the GNU tools.
struct UsageError {
  // Not derived from std::exception, so a handler must name this type, as ParseBatchCommandLine
  // does.
  std::string text;  // behind "dideroz: "
};

// The arguments with every option written out in full, each value joined
// to its option by "=", so that CLI11 never takes a value that starts with
// "-" for an option: long options may be shortened to any unique prefix,
// short ones clustered ("-rnj4"), as getopt_long reads them. Arguments
// after "--" are left as they are.
std::vector<std::string> Normalised(const std::vector<std::string>& arguments,
                                    const std::vector<BatchOptionEntry>& table) {
  // These maps point into `table`, which must stay unchanged while this function runs; the result
  // holds only strings.
  std::map<char, const BatchOptionEntry*> shorts;
  std::vector<std::pair<std::string, const BatchOptionEntry*>> longs;
  for (const BatchOptionEntry& entry : table) {
    for (const std::string& name : entry.shortNames) shorts[name.front()] = &entry;
    for (const std::string& name : entry.longNames) longs.emplace_back(name, &entry);
  }
  std::vector<std::string> result;
  // An option with its value; an empty value is no value at all.
  const auto withValue = [&result](const BatchOptionEntry& entry, const std::string& value) {
    // The first long name is used whichever name was typed, so "-o -x" becomes "--output=-x". An
    // option that takes a value must therefore have a long name.
    const std::string option = "--" + entry.longNames.front();
    if (value.empty()) throw UsageError{"option '" + option + "' needs a value (" + entry.value + "), not ''"};
    result.push_back(option + "=" + value);
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument and a lone "-" are too short to be options and pass through as paths.
    if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
      result.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      // The "--" is handed on too, so that CLI11 also stops reading options there.
      result.push_back(argument);
      continue;
    }
    if (argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      // For "--jobs=4" the sign is at index 6, so the name is the 4 characters after the dashes.
      // Only the first "=" splits: "--output=a=b" has the value "a=b".
      const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const std::optional<std::string> value =
          equals == std::string::npos ? std::nullopt : std::optional(argument.substr(equals + 1));
      const BatchOptionEntry* entry = nullptr;
      std::string full;
      std::vector<std::string> candidates;
      for (const auto& [longName, owner] : longs) {
        // An exact name wins at once, even where it also begins another: "--json" isn't held up by
        // "json-lines".
        if (longName == name) {
          entry = owner;
          full = longName;
          break;
        }
        // Copied: clang 14 cannot capture a structured binding in a lambda.
        const BatchOptionEntry* const named = owner;
        // The name is empty for an argument such as "--=x" and would otherwise be a prefix of
        // every option. The second test drops further names of an option whose first name is
        // already a candidate, so "--js" finds only "json", while "--o" finds both "output" and
        // "overwrite" and is ambiguous.
        if (!name.empty() && longName.starts_with(name) &&
            std::none_of(candidates.begin(), candidates.end(), [named](const std::string& c) {
              return c == named->longNames.front();
            })) {
          candidates.push_back(longName);
        }
      }
      if (!entry) {
        if (candidates.empty()) throw UsageError{"unknown option '--" + name + "'"};
        if (candidates.size() > 1) {
          std::string text = "option '--" + name + "' is ambiguous; possibilities:";
          for (const std::string& candidate : candidates) text += " '--" + candidate + "'";
          throw UsageError{text};
        }
        // Candidates hold names only, so the owner of the one left is looked up again.
        full = candidates.front();
        for (const auto& [longName, owner] : longs) {
          if (longName == full) entry = owner;
        }
      }
      const std::string option = "--" + entry->longNames.front();
      if (entry->value.empty()) {
        // A sign with nothing behind it counts as an argument too: "--force=" is refused like
        // "--force=x".
        if (value) throw UsageError{"option '--" + full + "' doesn't allow an argument"};
        result.push_back(option);
      } else if (value) {
        withValue(*entry, *value);
      } else if (entry->optionalValue) {
        // The next argument is not taken as the value: "--backup a.ace" becomes "--backup=.bak"
        // and leaves a.ace as a path.
        withValue(*entry, OptionalValues().at(entry->longNames.front()));
      } else if (i + 1 < arguments.size()) {
        // Takes the next argument whatever it looks like, even one that starts with "-", and moves
        // the outer index so that it isn't read again.
        withValue(*entry, arguments[++i]);
      } else {
        throw UsageError{"option '--" + full + "' needs a value (" + entry->value + ")"};
      }
      continue;
    }
    // Each letter is one option until one takes a value: "-rnj4" becomes "--recursive", "--check"
    // and "--jobs=4".
    for (std::size_t j = 1; j < argument.size(); ++j) {
      const auto found = shorts.find(argument[j]);
      if (found == shorts.end()) throw UsageError{std::string("unknown option '-") + argument[j] + "'"};
      const BatchOptionEntry& entry = *found->second;
      const std::string option =
          entry.longNames.empty() ? "-" + entry.shortNames.front() : "--" + entry.longNames.front();
      if (entry.value.empty()) {
        result.push_back(option);
        continue;
      }
      if (j + 1 < argument.size()) {
        // The rest of the cluster is the value, letters that name options included: "-nobar" is -n
        // and then -o with "bar".
        withValue(entry, argument.substr(j + 1));
      } else if (i + 1 < arguments.size()) {
        withValue(entry, arguments[++i]);
      } else {
        throw UsageError{std::string("option '-") + argument[j] + "' needs a value (" + entry.value + ")"};
      }
      // The value has used up this argument or the next one, so no letters remain to be read as
      // options.
      break;
    }
  }
  return result;
}

// The number of -j, or a usage error.
int JobsFrom(const std::string& text) {
  // Five digits at most keep std::stoi within the range of int. Signs and spaces are refused, and
  // leading zeros count towards the five. The unsigned char matters because isdigit is undefined
  // for negative values.
  const bool digits = !text.empty() && text.size() <= 5 &&
                      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
  // Text that isn't a number becomes 0, which the range test refuses together with a real 0.
  const int jobs = digits ? std::stoi(text) : 0;
  if (jobs < 1 || jobs > kMostJobs) {
    throw UsageError{"option '--jobs' needs a number from 1 to " + std::to_string(kMostJobs) + ", not '" +
                     text + "'"};
  }
  return jobs;
}

// The combinations that make no sense together.
void CheckCombinations(const BatchOptions& options, const std::vector<std::string>& given) {
  // Looks at the normalised arguments, where shortened and one-letter forms are already written
  // out, so one spelling per option is enough. The "=" belongs to the test so that a longer name
  // with the same start doesn't match.
  const auto has = [&given](const char* option) {
    return std::any_of(given.begin(), given.end(), [option](const std::string& argument) {
      return argument == option || argument.starts_with(std::string(option) + "=");
    });
  };
  const std::pair<const char*, const char*> apart[] = {
      {"--quiet", "--verbose"}, {"--check", "--output"}, {"--check", "--backup"},
      {"--output", "--backup"}, {"--check", "--overwrite"},
  };
  // The first pair found in the order of the list is reported; later ones are not looked at.
  for (const auto& [one, other] : apart) {
    if (has(one) && has(other)) {
      throw UsageError{std::string("options '") + one + "' and '" + other + "' cannot be used together"};
    }
  }
  if (options.overwrite && !options.output) throw UsageError{"option '--overwrite' needs --output"};
  if (options.nulSeparated && !options.filesFrom) throw UsageError{"option '--null' needs --files-from"};
  // Both kinds of slash are refused on every platform, since the suffix is meant to name a file
  // beside the texture.
  if (options.backupSuffix && options.backupSuffix->find_first_of("/\\") != std::string::npos) {
    throw UsageError{"option '--backup' needs a suffix without a folder, not '" + *options.backupSuffix + "'"};
  }
  // A list from --files-from is enough here, even if it turns out to hold no paths, as it isn't
  // read at this point.
  if (options.paths.empty() && !options.filesFrom) {
    throw UsageError{"missing PATH: name a texture or a folder (or --files-from a list of them)"};
  }
}

std::string TryHelp(const std::string& text) {
  return "dideroz: " + text + "\nTry 'dideroz --help' for more information.\n";
}

}  // namespace

bool IsBatchCommandLine(const std::vector<std::string>& arguments) {
  // The test for no arguments comes first because front() needs one. Only the first argument
  // decides, so options behind a leading path don't select the batch mode, while a lone "-" does.
  return !arguments.empty() && arguments.front().starts_with('-') &&
         arguments.front() != kOpenOption;
}

BatchCommandLine ParseBatchCommandLine(const std::vector<std::string>& arguments) {
  BatchCommandLine result;
  BatchOptions options;
  RawValues raw;
  std::unique_ptr<CLI::App> app = MakeApp(options, raw);
  try {
    // The hidden option must be in this table, or --completion would be refused as unknown. An
    // error thrown here comes before CLI11 sees any argument, so a misspelt option beats --help on
    // the same line.
    const std::vector<std::string> normalised = Normalised(arguments, TableOf(*app, true));
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(normalised.rbegin(), normalised.rend());
    // CLI11 uses up the vector it is given, so it gets the reversed copy and `normalised` stays
    // whole for CheckCombinations.
    app->parse(reversed);
    // Handled before the job count and the combinations, because printing a completion script
    // needs no PATH.
    if (!raw.completion.empty()) {
      result.out = CompletionScript(raw.completion);
      // An empty script is how CompletionScript reports a shell it doesn't know.
      if (result.out.empty()) {
        throw UsageError{"option '--completion' needs bash, zsh or fish, not '" + raw.completion + "'"};
      }
      return result;
    }
    // Without -j the count stays 0, which stands for one job per processor.
    if (!raw.jobs.empty()) options.jobs = JobsFrom(raw.jobs);
    CheckCombinations(options, normalised);
  } catch (const CLI::CallForHelp&) {
    // The requests for help and version derive from CLI::ParseError, so their handlers must stand
    // before the one for it, or they would end as usage errors. The status keeps its 0.
    result.out = BatchHelpText();
    return result;
  } catch (const CLI::CallForVersion&) {
    result.out = std::string("dideroz ") + kProgramVersion + "\n";
    return result;
  } catch (const CLI::ParseError& error) {
    result.status = kExitUsage;
    result.err = TryHelp(error.what());
    return result;
  } catch (const UsageError& error) {
    result.status = kExitUsage;
    result.out.clear();
    result.err = TryHelp(error.text);
    return result;
  }
  // Reached only when every check has passed; on each earlier return `options` is left without a
  // value, which tells the caller not to start a run.
  result.options = std::move(options);
  return result;
}

std::vector<BatchOptionEntry> BatchOptionTable() {
  BatchOptions options;
  RawValues raw;
  // Nothing is parsed here: the two locals exist only because MakeApp needs something to bind to.
  // The entries own their strings and outlive the app, which is gone after this statement.
  return TableOf(*MakeApp(options, raw));
}

std::string BatchHelpText() { return HelpOf(BatchOptionTable()); }

}  // namespace dideroz
