#include "core/rebuild.h"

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

bool DiderOz(const std::string& path, const RebuildOptions& options,
             Messenger& messenger) {
  AceFile texture(messenger);
  if (options.compress) texture.SetCompressed(true);
  return texture.ZelopFile(path, options) == 0;
}

bool DiderOz(const std::string& path, const RebuildOptions& options,
             Messenger& messenger, ProbedTexture&& probed) {
  AceFile texture(messenger);
  if (options.compress) texture.SetCompressed(true);
  // Held (and locked) until the rebuild is done, then let go at once.
  TextureHandle held = std::move(probed.texture);
  if (held.IsOpen()) texture.SetTexture(&held);
  return texture.ZelopFile(path, std::move(probed.plain), options) == 0;
}

}  // namespace dideroz
