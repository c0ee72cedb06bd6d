// What Explorer hands over when several things are dropped on the program
// at once (or sent to it): several textures are rebuilt one after another,
// each as the single-file command line rebuilds it, with one summary box at
// the end; one folder opens the directory window on it.
#ifndef DIDEROZ_CLI_DROPPED_ITEMS_H_
#define DIDEROZ_CLI_DROPPED_ITEMS_H_

#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"

namespace dideroz {

enum class DropKind {
  None,      // an ordinary command line
  Textures,  // two or more existing files, and nothing else
  Folder,    // one existing folder alone
};

// What kind of drop the tokens are; `isFile` and `isFolder` ask the file
// system.
DropKind ClassifyDrop(const std::vector<std::string>& tokens,
                      const std::function<bool(const std::string&)>& isFile,
                      const std::function<bool(const std::string&)>& isFolder);

// "3 textures: 2 rebuilt, 1 not rebuilt".
std::string DropSummaryText(std::size_t textures, std::size_t rebuilt);

// Rebuilds each file as the single-file command line does (the read-only
// question and the refusal per file), shows the summary instead of each
// file's success box, and returns the exit status: 0 when every file was
// rebuilt, 1 otherwise.
int RebuildDroppedTextures(const std::vector<std::string>& paths, const Settings& settings,
                           Messenger& messenger);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_DROPPED_ITEMS_H_
