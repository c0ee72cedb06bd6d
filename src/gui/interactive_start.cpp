#include "gui/interactive_start.h"

#include "gui/frm_zelop_dir.h"
#include "gui/viewer_form.h"

namespace dideroz {

std::unique_ptr<Form1> ShowMainWindow(RebuildOptions& options, Messenger& messenger,
                                      const std::string& pathToOpen) {
  auto form = std::make_unique<Form1>(options, messenger);
  Form1* window = form.get();
  form->SetHooks(Form1Hooks{
      [window, &options, &messenger] { OpenZelopDirWindow(window, options, messenger); },
      [&messenger](const std::string& path) { OpenMipViewer(path, messenger); }});
  if (!pathToOpen.empty()) form->SetSourcePath(pathToOpen);
  form->show();
  return form;
}

}  // namespace dideroz
