/*
 * Starts the common controls, opens the first window and pumps messages. Each message is offered
 * to PreTranslate, and is translated and dispatched only when that declines it. The loop ends on
 * the quit message that WindowClosed posts once no counted window is left.
 */
#include "gui_win32/win_app.h"

#include "gui_win32/win_common.h"

#include <commctrl.h>

#include "gui_win32/win_form1.h"
#include "gui_win32/win_zelop_dir.h"

namespace dideroz::win32 {

void InitializeControls() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)done;
}

bool PreTranslate(void* message) {
  MSG& msg = *static_cast<MSG*>(message);
  // A thread message has no window; with no root to look up, it goes on to plain dispatch.
  HWND top = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (top == nullptr) return false;
  // The menu's shortcuts belong to the whole window: they win over the
  // path box's own keys (Ctrl+X cuts there otherwise).
  if (HACCEL keys = AcceleratorsOf(top); keys != nullptr && TranslateAcceleratorW(top, keys, &msg)) {
    return true;
  }
  return IsDialogMessageW(top, &msg) != FALSE;
}

std::optional<int> RunWindows(RebuildOptions& options, Messenger& messenger, const std::string& folder) {
  InitializeControls();
  Form1Window* main = Form1Window::Create(options, messenger);
  if (main == nullptr) return std::nullopt;
  if (folder.empty()) {
    ShowWindow(main->hwnd(), SW_SHOWNORMAL);
  } else {
    ZelopDirSeams seams;
    seams.startFolder = folder;
    ZelopDirWindow::Open(main->hwnd(), options, messenger, seams);
  }
  MSG msg{};
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (PreTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace dideroz::win32
