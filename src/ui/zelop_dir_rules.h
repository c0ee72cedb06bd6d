// The directory window's rules over its check boxes and drives, apart from
// any toolkit: the question before "Add mips to 1024x1024s" is turned on,
// and the drive check over the mounted volumes.
#ifndef DIDEROZ_UI_ZELOP_DIR_RULES_H_
#define DIDEROZ_UI_ZELOP_DIR_RULES_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "pass/mount_table.h"

namespace dideroz {

// The text of the warning shown when "Add mips to 1024x1024s" is checked.
extern const char* const kMip1024sWarning;

// A click on "Add mips to 1024x1024s" that left the box `checked`: asks
// before turning the setting on and sets AddMipsTo1024s in `settings`.
// Returns whether the box stays checked.
bool Mip1024sClicked(bool checked, Messenger& messenger, Settings& settings);

// The drive check: the chosen volume, looked up by its root path, is usable
// when it is ready and has more than 8 bytes available. A volume no longer
// in the list is not usable.
bool VolumeIsUsable(const std::vector<VolumeState>& volumes,
                    std::string_view chosenRoot);

// The root of the volume that holds the absolute, clean `path`: the longest
// listed root that is the path itself or one of the folders above it. Empty
// when no listed volume holds it.
std::string VolumeHolding(const std::vector<VolumeState>& volumes, std::string_view path);

}  // namespace dideroz

#endif  // DIDEROZ_UI_ZELOP_DIR_RULES_H_
