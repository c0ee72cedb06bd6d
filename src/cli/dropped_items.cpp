/*
 * Tells a drop of files or a folder from an ordinary command line, and rebuilds several files one
 * by one. Each path goes through ProcessCommandLine as a command line of one token, behind a
 * wrapper that swallows success messages and forwards the rest. The summary goes straight to the
 * caller's messenger after the last file.
 */
#include "cli/dropped_items.h"

#include <optional>

#include "cli/command_line.h"

namespace dideroz {

namespace {

// Passes every message on except each file's success box, which the summary
// replaces.
class WithoutSuccessBox : public Messenger {
 public:
  explicit WithoutSuccessBox(Messenger& inner) : inner_(inner) {}
  Answer Show(const Message& message) override {
    // Recognised by its text alone, so it must stay identical to what ProcessCommandLine shows; Ok
    // stands in for the user's click.
    if (message.text == kSuccessText) return Answer::Ok;
    return inner_.Show(message);
  }

 private:
  Messenger& inner_;
};

}  // namespace

DropKind ClassifyDrop(const std::vector<std::string>& tokens,
                      const std::function<bool(const std::string&)>& isFile,
                      const std::function<bool(const std::string&)>& isFolder) {
  if (tokens.size() == 1) return isFolder(tokens.front()) ? DropKind::Folder : DropKind::None;
  if (tokens.size() < 2) return DropKind::None;
  for (const std::string& token : tokens) {
    // An option, or anything that is not a file, keeps the command line's
    // own meaning (and its usage message).
    if (!isFile(token)) return DropKind::None;
  }
  return DropKind::Textures;
}

// `rebuilt` must not exceed `textures`, since the unsigned subtraction would wrap.
std::string DropSummaryText(std::size_t textures, std::size_t rebuilt) {
  return std::to_string(textures) + " textures: " + std::to_string(rebuilt) + " rebuilt, " +
         std::to_string(textures - rebuilt) + " not rebuilt";
}

int RebuildDroppedTextures(const std::vector<std::string>& paths, const Settings& settings,
                           Messenger& messenger) {
  WithoutSuccessBox boxes(messenger);
  std::size_t rebuilt = 0;
  for (const std::string& path : paths) {
    // ProcessCommandLine takes its settings by mutable reference, so each file starts from a fresh
    // copy.
    Settings own = settings;
    const std::optional<int> status = ProcessCommandLine({path}, own, boxes);
    if (status && *status == kExitRebuilt) ++rebuilt;
  }
  ShowOk(messenger, DropSummaryText(paths.size(), rebuilt),
         rebuilt == paths.size() ? Icon::Information : Icon::Exclamation);
  return rebuilt == paths.size() ? kExitRebuilt : kExitNotRebuilt;
}

}  // namespace dideroz
