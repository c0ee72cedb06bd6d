// One texture's task, the same on every road that works many textures: the
// window's scan and rebuild passes and the batch mode. It probes the
// texture, rebuilds it, compares the rebuild with what the file holds and
// delivers it (in place, or as a copy below an output folder), and returns
// what became of it as a typed outcome. It writes no word of any log: each
// road words the outcome its own way.
#ifndef DIDEROZ_PASS_TEXTURE_TASK_H_
#define DIDEROZ_PASS_TEXTURE_TASK_H_

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/messages.h"
#include "core/settings.h"
#include "core/verified_streams.h"
#include "pass/pass_runner.h"

namespace dideroz {

// What every texture of a pass gets.
struct TextureWork {
  // Probe only (the window's scan, which reads no more than a plain file's
  // head), rebuild, or compare the lower levels with a rebuild's and write
  // nothing.
  FileAction action = FileAction::Rebuild;
  RebuildOptions rebuild;           // compression and the mask conversion
  bool addMipsTo1024s = false;      // the probe's 1024-without-mips rule
  // Where the loader's messages are shown, for a rebuild in place that
  // asks the user (the window's passes). When null, nobody waits to click
  // OK: the loader's texts are kept and become the reason the texture was
  // not rebuilt, and the rebuild is compared with the file before anything
  // is written.
  Messenger* loader = nullptr;
  // The rest only where `loader` is null.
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
// whole. `probed`, when given, is called once the probe has told what the
// texture is, before any rebuild (so a road can log its type before the
// loader shows a message); not for a file that could not be read.
FileOutcome WorkOnTexture(const PassFile& file, const TextureWork& work,
                          const std::function<void(const FileOutcome& outcome)>& probed = {});

// The reason given when a read-only texture is not rebuilt.
inline constexpr const char* kReadOnlyReason = "the file is marked read-only (-f clears the mark)";

}  // namespace dideroz

#endif  // DIDEROZ_PASS_TEXTURE_TASK_H_
