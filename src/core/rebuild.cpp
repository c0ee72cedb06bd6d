#include "core/rebuild.h"

#include <string>

#include "core/ace_file.h"
#include "core/file_error.h"
#include "core/platform.h"

namespace dideroz {

FileAccess CheckFileAccess(const std::string& path, Messenger& messenger,
                           bool suppressMessages) {
  if (path.empty() || !IsRegularFile(path)) return FileAccess::Missing;
  bool readOnly = false;
  try {
    readOnly = IsMarkedReadOnly(path);
  } catch (const FileError&) {
    return FileAccess::Missing;  // gone since it was found
  }
  if (!readOnly) return FileAccess::Ok;
  if (!suppressMessages) {
    const Answer answer = messenger.Show(Message{
        "This file is marked as read-only.  Zelop anyway?", Icon::None, Buttons::YesNo, Answer::Yes});
    if (answer != Answer::Yes) return FileAccess::Declined;
  }
  // A mark that cannot be cleared is a failure of its own, with the system's
  // reason; "does not exist" would be wrong for it.
  ClearReadOnlyMark(path);
  return FileAccess::Ok;
}

namespace {

// The loader's refusal, where there was one, in the loader's own box.
void ShowRefusal(const AceFile& texture, Messenger& messenger) {
  if (texture.Refusal()) ShowOk(messenger, std::string(texture.Refusal()->text));
}

}  // namespace

bool DiderOz(const std::string& path, const RebuildOptions& options,
             Messenger& messenger) {
  AceFile texture;
  if (options.compress) texture.SetCompressed(true);
  const bool replaced = texture.ZelopFile(path, options) == 0;
  ShowRefusal(texture, messenger);
  return replaced;
}

bool DiderOz(const std::string& path, const RebuildOptions& options,
             Messenger& messenger, ProbedTexture&& probed) {
  AceFile texture;
  if (options.compress) texture.SetCompressed(true);
  // Held (and locked) until the rebuild is done, then let go at once.
  TextureHandle held = std::move(probed.texture);
  if (held.IsOpen()) texture.SetTexture(&held);
  const bool replaced = texture.ZelopFile(path, std::move(probed.plain), options) == 0;
  ShowRefusal(texture, messenger);
  return replaced;
}

}  // namespace dideroz
