// The batch mode's command line, read the GNU way: options, then the
// textures and folders to work on.
#ifndef DIDEROZ_CLI_BATCH_OPTIONS_H_
#define DIDEROZ_CLI_BATCH_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace dideroz {

// The program's version, as the build gives it ("0.2.14").
extern const char* const kProgramVersion;

enum class Verbosity { Quiet, Normal, Verbose };

struct BatchOptions {
  std::vector<std::string> paths;    // textures and folders, in the order given
  bool recursive = false;            // -r: subfolders at every depth
  bool check = false;                // -n: rebuild nothing, tell what a rebuild would do
  bool uncompressed = false;         // -u
  bool mask = false;                 // -t: 8-bit alpha to a 1-bit mask
  bool addMipsTo1024s = false;       // admit 1024 x 1024 textures without mips
  bool force = false;                // -f: clear a read-only mark first
  std::optional<std::string> output; // -o DIR: copies below DIR, originals left alone
  int jobs = 0;                      // -j N; 0 for one per processor of the process's affinity
  Verbosity verbosity = Verbosity::Normal;
  bool dxt1 = false;                 // --dxt1: rebuild DXT1 textures too
  bool json = false;                 // JSON Lines: one object per line
  bool overwrite = false;            // --overwrite: replace a different copy below -o DIR
  bool preserve = false;             // -p: keep each rebuilt texture's times
  std::optional<std::string> backupSuffix;  // --backup[=SUFFIX]: keep the old file beside
  std::optional<std::string> filesFrom;     // --files-from FILE ("-": standard input)
  bool nulSeparated = false;         // -0: that list is NUL-separated
  Compressor compressor = Compressor::Zlib;  // --compressor: the stream's maker
  std::optional<std::uint64_t> memory;       // --memory: the budget of the textures in flight
};

// The suffix of --backup given without one.
inline constexpr const char* kDefaultBackupSuffix = ".bak";

// A batch command line handed over as one text (Windows) is split into at
// most this many tokens beyond the first: far more paths than any shell
// passes.
inline constexpr int kBatchHighestTokenIndex = 1 << 20;

// True when a command line is for the batch mode: its first argument starts
// with "-", which the single-file form's texture path never does. "--open"
// is left to the windows, as it opens the main window with a path.
bool IsBatchCommandLine(const std::vector<std::string>& arguments);

// The outcome of reading a batch command line: the options, or the text to
// print and the exit status when the run ends right there (--help and
// --version on standard output with status 0, a usage error on standard
// error with status 2).
struct BatchCommandLine {
  std::optional<BatchOptions> options;
  std::string out;
  std::string err;
  int status = 0;
};

// Reads the arguments after the program's name.
BatchCommandLine ParseBatchCommandLine(const std::vector<std::string>& arguments);

// The help text, made from the option table.
std::string BatchHelpText();

// One option of the table, as the help and the shell completions show it.
struct BatchOptionEntry {
  std::vector<std::string> shortNames;  // "r" for -r
  std::vector<std::string> longNames;   // "recursive" for --recursive
  std::string value;                    // "DIR", "N", ...; empty for a flag
  bool optionalValue = false;           // only as --name=VALUE
  std::string description;              // one line, unwrapped
};

// The options the help lists, in its order.
std::vector<BatchOptionEntry> BatchOptionTable();

// The completion script for "bash", "zsh" or "fish", made from the same
// table; empty for any other shell.
std::string CompletionScript(const std::string& shell);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_BATCH_OPTIONS_H_
