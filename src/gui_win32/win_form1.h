// The main window drawn with Windows' own controls: one texture at a time,
// typed, dropped or chosen with the common Open dialog, rebuilt in place
// with the options of its two check boxes. Its menus and shortcuts come from
// the table in ui/window_tables.h; the commands are the core's.
#ifndef DIDEROZ_GUI_WIN32_WIN_FORM1_H_
#define DIDEROZ_GUI_WIN32_WIN_FORM1_H_

#include <functional>
#include <optional>
#include <string>

#include "core/messages.h"
#include "core/settings.h"
#include "gui_win32/native_window.h"
#include "viewer/viewer_pipeline.h"

namespace dideroz::win32 {

// The Open dialog's filter: one entry, chosen.
std::wstring OpenDialogFilter();
// The common Open dialog, starting in `startFolder` when it is not empty.
// The chosen file's full path, or nothing on Cancel or failure.
std::optional<std::string> ChooseTextureFile(HWND owner, const std::string& startFolder);

// What the window reaches beyond itself; tests replace them.
struct Form1Seams {
  std::function<std::optional<std::string>(HWND owner, const std::string& startFolder)> chooseFile =
      ChooseTextureFile;
  ViewerOpener openViewer;  // empty: a native viewer window
  int dpi = 0;              // 0: the screen's own
};

class Form1Window final : public NativeWindow {
 public:
  // Makes the window (not shown yet). `options` and `messenger` must
  // outlive it.
  static Form1Window* Create(RebuildOptions& options, Messenger& messenger, Form1Seams seams = {});

  void Run(Form1Command command);
  void ClickCommand2();
  void SetSourcePath(const std::string& path);
  // Sets the check boxes from the options record.
  void RefreshOptions();
  HMENU menu() const { return menu_; }
  HACCEL accelerators() const { return accelerators_; }
  // The menu command identifier of a menu entry's name.
  static int MenuId(std::string_view name);

 private:
  Form1Window(RebuildOptions& options, Messenger& messenger, Form1Seams seams);
  ~Form1Window() override;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void BuildMenus();
  void Layout();
  std::string SourcePath() const;
  void Browse();

  RebuildOptions& options_;
  Messenger& messenger_;
  Form1Seams seams_;
  HMENU menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HWND toolTip_ = nullptr;
};

// The window that the accelerators of `window` belong to, for the message
// loop: the main window's table, or nothing.
HACCEL AcceleratorsOf(HWND window);

}  // namespace dideroz::win32

#endif  // DIDEROZ_GUI_WIN32_WIN_FORM1_H_
