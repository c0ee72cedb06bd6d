// The batch mode: many textures and folders in one call, worked through the
// pass runner that the directory window uses, reported line by line (or as
// JSON) in the order of the walk, with a progress line on a terminal and a
// summary at the end. Never opens a window.
#ifndef DIDEROZ_CLI_BATCH_MODE_H_
#define DIDEROZ_CLI_BATCH_MODE_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_options.h"

namespace dideroz {

// Where a batch run writes.
struct BatchStreams {
  std::ostream& out;      // the lines of the run and the summary
  std::ostream& err;      // notes, usage errors, and the progress line
  bool progress = false;  // `err` is a terminal: draw the progress line
  std::istream* in = nullptr;  // what "--files-from -" reads
};

// The paths of a list that --files-from reads: one a line (a CR before the
// line end is part of the name, as any other byte), or NUL-separated when
// `nulSeparated`. Empty entries are passed over. Public for its tests; the
// batch mode reads the list itself.
std::vector<std::string> PathsOfList(std::string_view list, bool nulSeparated);
// The status of a run whose output's reader went away: what a shell shows
// for a process ended by SIGPIPE.
inline constexpr int kExitClosedOutput = 141;

// Runs the batch mode with `options`; returns the exit status: 0 when every
// texture was rebuilt or already current (with --check: has current mips),
// 1 when any was refused, failed or has stale mips. (An interrupt ends the
// process as the system's handling of it does: core/platform.h.) A write to
// `out` or `err` that fails stops the run: the textures in progress are
// finished, nothing more is written, and the status is kExitClosedOutput
// for a closed pipe, else 1 with "dideroz: write error: <reason>" on `err`.
int RunBatch(const BatchOptions& options, const BatchStreams& streams);

// Reads the command line (the arguments after the program's name) and runs
// it; --help, --version and usage errors end it at once (status 0 or 2).
int RunBatchCommandLine(const std::vector<std::string>& arguments, const BatchStreams& streams);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_BATCH_MODE_H_
