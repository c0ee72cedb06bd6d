#include "cli/batch_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <sstream>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "core/compressor.h"
#include "pass/pass_runner.h"

#ifndef DIDEROZ_VERSION
#error "DIDEROZ_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace dideroz {

const char* const kProgramVersion = DIDEROZ_VERSION;

namespace {

constexpr int kMostJobs = 1024;

// The help's columns: options, then their text wrapped to fit 80 columns.
constexpr std::size_t kOptionColumn = 26;
constexpr std::size_t kTextWidth = 80 - kOptionColumn;

// `text` with line ends between words so that no line is wider than
// `width`; the help indents each new line to the text's column.
std::string Wrapped(const std::string& text, std::size_t width = kTextWidth) {
  std::string wrapped;
  std::size_t lineLength = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t word = end - start;
    if (lineLength > 0 && lineLength + 1 + word > width) {
      wrapped += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped.append(text, start, word);
    lineLength += word;
    start = end + 1;
  }
  return wrapped;
}

// The option table: every option with its help line, bound to `options`.
std::unique_ptr<CLI::App> MakeApp(BatchOptions& options) {
  auto app = std::make_unique<CLI::App>(
      Wrapped("Rebuilds the mip levels of .ace textures. Each PATH is a texture or a folder; a "
              "folder's .ace files are taken in name order, its subfolders' only with -r.",
              80),
      "dideroz");
  app->get_formatter()->column_width(kOptionColumn);
  app->set_help_flag("-h,--help", "Print this help and exit");
  app->set_version_flag("--version", std::string("dideroz ") + kProgramVersion,
                        std::string("Print the program's version and exit"));

  app->add_flag("-r,--recursive", options.recursive,
                Wrapped("Walk the subfolders of each folder too, at every depth, as the "
                        "directory window does; links to folders are not followed"));
  auto* check = app->add_flag(
      "-n,--check", options.check,
      Wrapped("Rebuild nothing: tell each texture's type, whether it can be rebuilt, and "
              "whether its lower levels are what a rebuild would write (\"stale mips\" where "
              "they are not)"));
  app->add_flag("-u,--uncompressed", options.uncompressed,
                Wrapped("Write the rebuilt textures uncompressed"));
  app->add_flag("-t,--mask", options.mask, Wrapped("Turn 8-bit alpha into a 1-bit mask"));
  app->add_flag("--add-mips-to-1024s", options.addMipsTo1024s,
                Wrapped("Rebuild 1024 x 1024 textures without mips as well; beware of cab "
                        "backgrounds and route loading screens, which have none on purpose"));
  app->add_flag("-f,--force", options.force,
                Wrapped("Clear the read-only mark of a texture before rebuilding it"));
  auto* output = app->add_option(
      "-o,--output", options.output,
      Wrapped("Write the rebuilt textures below DIR, at their paths below each PATH, and leave "
              "the originals alone; no file there is ever replaced"));
  output->type_name("DIR")->check(
      [](const std::string& folder) { return folder.empty() ? std::string("DIR is empty") : std::string(); });
  check->excludes(output);
  const int cores = PassRunner::DefaultWorkers();
  app->add_option("-j,--jobs", options.jobs,
                  Wrapped("Textures worked on at once, 1 to " + std::to_string(kMostJobs) +
                          "; the output is the same for every N (default: one per core, " +
                          std::to_string(cores) + " here)"))
      ->type_name("N")
      ->check(CLI::Range(1, kMostJobs).description(""));
  auto* quiet = app->add_flag_function(
      "-q,--quiet", [&options](std::int64_t) { options.verbosity = Verbosity::Quiet; },
      Wrapped("Tell only the textures that were refused, failed or have stale mips; no "
              "summary, no progress line"));
  auto* verbose = app->add_flag_function(
      "-v,--verbose", [&options](std::int64_t) { options.verbosity = Verbosity::Verbose; },
      Wrapped("Tell each folder as it is entered, too"));
  quiet->excludes(verbose);
  app->add_option_function<std::string>(
         "--compressor",
         [&options](const std::string& name) { options.compressor = *CompressorNamed(name); },
         Wrapped("How compressed textures are written: zlib (the default, the bytes "
                 "DiderOz has always written), fast (libdeflate, about half the time, a little "
                 "smaller) or small "
                 "(libdeflate's highest level, for textures to publish); all read alike, and a "
                 "texture is current when it holds exactly what NAME writes"))
      ->type_name("NAME")
      ->check([](const std::string& name) {
        return CompressorNamed(name) ? std::string() : std::string("NAME is zlib, fast or small");
      });
  app->add_option_function<std::string>(
         "--memory",
         [&options](const std::string& size) { options.memory = ParseMemorySize(size); },
         Wrapped("The memory the textures worked on at once may take together, e.g. 500M or "
                 "2G; a texture that does not fit waits, one larger than SIZE runs alone "
                 "(default: half of the memory the system says is available)"))
      ->type_name("SIZE")
      ->check([](const std::string& size) {
        return ParseMemorySize(size) ? std::string() : std::string("SIZE is a number of bytes with K, M, G or T");
      });
  app->add_flag("--json", options.json,
                Wrapped("One JSON object per line for each texture (path, type_code, "
                        "description, action, result, reason), then one for the summary"));
  // Not marked required: the parser would then complain of a missing PATH
  // before it names an option it does not know.
  app->add_option("PATH", options.paths, Wrapped("A texture or a folder"))->type_name("");

  app->footer(
      Wrapped("The single-file form, dideroz FILE [/s] [/u] [/t], still rebuilds one texture "
              "and answers in messages.", 80) +
      "\n\n" +
      Wrapped("Exit status: 0 when every texture was rebuilt or already current (with "
              "--check: has current mips), 1 when any was refused, failed or has stale mips, "
              "2 for a usage error, 130 when interrupted.", 80));
  return app;
}

}  // namespace

bool IsBatchCommandLine(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments.front().starts_with('-') &&
         arguments.front() != kOpenOption;
}

BatchCommandLine ParseBatchCommandLine(const std::vector<std::string>& arguments) {
  BatchCommandLine result;
  BatchOptions options;
  std::unique_ptr<CLI::App> app = MakeApp(options);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app->parse(reversed);
    if (options.paths.empty()) throw CLI::RequiredError("PATH");
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = app->exit(error, out, err);
    result.out = out.str();
    result.status = status == 0 ? 0 : kExitUsage;
    if (status != 0) {
      result.err = std::string("dideroz: ") + error.what() +
                   "\nTry 'dideroz --help' for more information.\n";
    }
    return result;
  }
  result.options = std::move(options);
  return result;
}

std::string BatchHelpText() {
  BatchOptions options;
  return MakeApp(options)->help();
}

}  // namespace dideroz
