#include "gui/interactive_start.h"

#include <QFile>
#include <QFileInfo>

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
  const QString path = QFile::decodeName(QByteArray::fromStdString(pathToOpen));
  if (!pathToOpen.empty() && QFileInfo(path).isDir()) {
    // A folder is for the directory window, which stands in for the main
    // window until it is closed, as when opened from the menu.
    OpenZelopDirWindow(window, options, messenger)->setCurrentFolder(path);
    return form;
  }
  if (!pathToOpen.empty()) form->SetSourcePath(pathToOpen);
  form->show();
  return form;
}

}  // namespace dideroz
