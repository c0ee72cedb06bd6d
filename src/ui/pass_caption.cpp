/*
 * Joins the progress text and the window's fixed name.
 */
#include "ui/pass_caption.h"

namespace dideroz {

std::string PassCaption(const PassProgress& progress) {
  return ProgressText(progress) + " - " + kZelopDirCaption;
}

}  // namespace dideroz
