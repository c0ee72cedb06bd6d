// What the batch mode does with one texture, on a worker of the pass
// runner: probe it, rebuild it, and then tell whether its mips are stale
// (--check), leave it alone when it already holds exactly the bytes the
// rebuild makes, write a copy below the output folder, or replace it in
// place.
#ifndef DIDEROZ_CLI_BATCH_WORK_H_
#define DIDEROZ_CLI_BATCH_WORK_H_

#include <optional>
#include <string>

#include "core/settings.h"
#include "core/verified_streams.h"
#include "pass/pass_runner.h"

namespace dideroz {

// What every texture of a batch run gets.
struct BatchWork {
  bool check = false;               // compare only, write nothing
  RebuildOptions rebuild;           // compression and the mask conversion
  bool addMipsTo1024s = false;      // the probe's 1024-without-mips rule
  bool force = false;               // clear a read-only mark before writing
  std::optional<std::string> outputRoot;  // copies below it instead of in place
  bool dxt1 = false;                // rebuild DXT1 textures' lower levels
  bool overwrite = false;           // replace a different copy below outputRoot
  bool preserve = false;            // keep the texture's access and modification times
  std::optional<std::string> backupSuffix;  // keep the old file at its path + this
  // The containers known to be what the compressor writes of their
  // texture; none when null.
  VerifiedStreams* verified = nullptr;
};

// Works on `file.path` (and writes below the output folder at
// `file.relative`). Never throws: every way a texture can fail becomes its
// outcome, with the reason. A texture is either left untouched or replaced
// whole.
FileOutcome WorkOnTexture(const PassFile& file, const BatchWork& work);

// The reason given when a read-only texture is not rebuilt.
inline constexpr const char* kReadOnlyReason = "the file is marked read-only (-f clears the mark)";

}  // namespace dideroz

#endif  // DIDEROZ_CLI_BATCH_WORK_H_
