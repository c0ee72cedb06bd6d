// The native windows' start and message loop: the main window (or the
// directory window on a folder), shortcuts through TranslateAccelerator so
// that they work in a text box too, and the tab order through
// IsDialogMessage. Returns when the last window has closed.
#ifndef DIDEROZ_GUI_WIN32_WIN_APP_H_
#define DIDEROZ_GUI_WIN32_WIN_APP_H_

#include <optional>
#include <string>

#include "core/messages.h"
#include "core/settings.h"

namespace dideroz::win32 {

// Once per process, before the first window: the common controls of the
// system's current look.
void InitializeControls();

// Handles one message as the loop does: false when it is still to be
// translated and dispatched.
bool PreTranslate(void* msg);

// Shows the main window and runs until the last window is closed. With a
// `folder`, the directory window opens on it at once, the main window
// hidden behind it. Returns the process's exit status (0), or nothing when
// no window could be made (no display to show it on).
std::optional<int> RunWindows(RebuildOptions& options, Messenger& messenger, const std::string& folder = {});

}  // namespace dideroz::win32

#endif  // DIDEROZ_GUI_WIN32_WIN_APP_H_
