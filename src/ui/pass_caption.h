// The directory window's caption, whatever draws it.
#ifndef DIDEROZ_UI_PASS_CAPTION_H_
#define DIDEROZ_UI_PASS_CAPTION_H_

#include <string>

#include "pass/pass_runner.h"

namespace dideroz {

inline constexpr const char* kZelopDirCaption = "DiderOz - Process Directories";

// During a pass: the progress first, so that a title bar which cuts a long
// caption short still shows what changes, then the window's own name
// ("120 of 2000 files, about 3 min left - DiderOz - Process Directories").
std::string PassCaption(const PassProgress& progress);

}  // namespace dideroz

#endif  // DIDEROZ_UI_PASS_CAPTION_H_
