// The single-file road shared by every front end: the access check before a
// rebuild, and the rebuild itself.
#ifndef DIDEROZ_CORE_REBUILD_H_
#define DIDEROZ_CORE_REBUILD_H_

#include <string>

#include "core/messages.h"
#include "core/probe.h"
#include "core/settings.h"

namespace dideroz {

enum class FileAccess {
  Ok,        // the file exists and is writable (perhaps after clearing the mark)
  Missing,   // it does not exist or cannot be examined
  Declined,  // it is marked read-only and the user answered No
};

// Checks that `path` names an existing file; a file marked read-only is
// cleared of the mark after the user agrees (without asking when
// `suppressMessages` is set). Shows at most the read-only prompt. Throws
// FileError when the mark cannot be cleared.
FileAccess CheckFileAccess(const std::string& path, Messenger& messenger,
                           bool suppressMessages);

// Named after the program, whose one operation it is (and whose button,
// "DiderOz!", starts it in the main window): rebuilds the texture at `path`
// in place with `options`, the mip chain made anew (zelop: rebuild the mip
// chain); true when the file was replaced. The loader's refusal, if any,
// goes to `messenger` once the rebuild has returned. File service failures
// throw FileError and leave the file as it was.
bool DiderOz(const std::string& path, const RebuildOptions& options,
             Messenger& messenger);
// The same for a file that ProbeForRebuild accepted: the rebuild goes on
// from the probe's bytes instead of reading the file again.
bool DiderOz(const std::string& path, const RebuildOptions& options,
             Messenger& messenger, ProbedTexture&& probed);

}  // namespace dideroz

#endif  // DIDEROZ_CORE_REBUILD_H_
