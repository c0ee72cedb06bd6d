/*
 * Decides whether the 1024 mip setting may be turned on and which listed volume a path lies on or
 * may be used. The functions keep no state: the caller passes in the volumes, the messenger and
 * the settings to change.
 */
#include "ui/zelop_dir_rules.h"

namespace dideroz {

const char* const kMip1024sWarning =
    "Adding mips to all 1024x1024 files encountered could cause special .ace files "
    "such as cab backgrounds and route loading screens to be mipped, which could "
    "cause problems in Train Simulator.  Continue?";

bool Mip1024sClicked(bool checked, Messenger& messenger, Settings& settings) {
  if (!checked) {
    settings.AddMipsTo1024s = false;
    return false;
  }
  const Answer answer = messenger.Show(
      Message{kMip1024sWarning, Icon::Information, Buttons::YesNo, Answer::Yes});
  settings.AddMipsTo1024s = answer == Answer::Yes;
  return settings.AddMipsTo1024s;
}

bool VolumeIsUsable(const std::vector<VolumeState>& volumes, std::string_view chosenRoot) {
  for (const VolumeState& volume : volumes) {
    // The first volume with this root decides, and later entries are not looked at.
    if (volume.root == chosenRoot) return volume.ready && volume.bytesAvailable > 8;
  }
  return false;
}

std::string VolumeHolding(const std::vector<VolumeState>& volumes, std::string_view path) {
  const VolumeState* best = nullptr;
  if (path.empty()) return std::string();
  for (const VolumeState& volume : volumes) {
    std::string_view root = volume.root;
    // "/" and "/media/cd/" hold what lies below them as "/media/cd" does.
    if (root.ends_with('/')) root.remove_suffix(1);
    const bool holds = path == volume.root || IsInside(path, root);
    // With "/" and "/media/cd" listed, "/media/cd/x" lies in both and the longer root wins; of
    // equally long roots the first stays.
    if (holds && (best == nullptr || volume.root.size() > best->root.size())) best = &volume;
  }
  return best == nullptr ? std::string() : best->root;
}

}  // namespace dideroz
