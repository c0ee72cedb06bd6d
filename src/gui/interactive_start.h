// The interactive start: the main window, wired to the windows it opens.
#ifndef DIDEROZ_GUI_INTERACTIVE_START_H_
#define DIDEROZ_GUI_INTERACTIVE_START_H_

#include <memory>
#include <string>

#include "core/messages.h"
#include "core/settings.h"
#include "gui/form1.h"

namespace dideroz {

// Shows the main window with its directory window and mip viewer hooked up.
// A `pathToOpen` that is not empty stands in the path box, as if typed:
// opening a texture from the desktop rebuilds nothing until the user says
// so. A `pathToOpen` that names a folder opens the directory window on it
// instead, the main window hidden behind it as from the menu. `options`
// and `messenger` must outlive the windows.
std::unique_ptr<Form1> ShowMainWindow(RebuildOptions& options, Messenger& messenger,
                                      const std::string& pathToOpen);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_INTERACTIVE_START_H_
