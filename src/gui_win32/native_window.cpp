/*
 * Ties a Win32 window to a C++ object through the window's user data. CreateNative hands the
 * object to CreateWindowExW, Procedure stores it at WM_NCCREATE and from then on passes messages
 * to the derived class's Handle. The window owns the object once creation has succeeded: Procedure
 * deletes it at WM_NCDESTROY. TakeDpi must run before PlaceWindow, which scales by dpi_.
 */
#include "gui_win32/native_window.h"

namespace dideroz::win32 {

NativeWindow::~NativeWindow() {
  if (font_ != nullptr) DeleteObject(font_);
}

HWND NativeWindow::Control(std::string_view name) const {
  const auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : found->second;
}

bool NativeWindow::CreateNative(const wchar_t* className, DWORD style, DWORD exStyle, HWND owner,
                                HMENU menu) {
  // A window can get its first messages and still fail (no display to show
  // it on); the object then stays its creator's to delete.
  creating_ = true;
  HWND made = CreateWindowExW(exStyle, className, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, owner, menu, GetModuleHandleW(nullptr),
                              this);
  creating_ = false;
  if (made == nullptr) {
    if (hwnd_ != nullptr && IsWindow(hwnd_)) {
      // With the user data cleared first, the messages of this destruction go to DefWindowProcW
      // and no longer reach the object.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
    hwnd_ = nullptr;
    return false;
  }
  return true;
}

void NativeWindow::TakeDpi(int dpi, std::span<const ControlRow> rows) {
  // A fixed scale wins over the caller's, and the window's own comes last: fixed 144 and dpi 96
  // give 144, while 0 and 0 ask the window.
  dpi_ = fixedDpi_ > 0 ? fixedDpi_ : (dpi > 0 ? dpi : WindowDpi(hwnd_));
  if (font_ != nullptr) DeleteObject(font_);
  font_ = FittedMessageFont(rows, dpi_);
}

void NativeWindow::PlaceWindow(const WindowRow& row, bool hasMenu) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  // The frame is the system's, at the screen's own scale; the inner area
  // is the design's at the window's.
  const SIZE outer = OuterSize(style, exStyle, hasMenu, ScaleUnits(row.innerWidth, dpi_),
                               ScaleUnits(row.innerHeight, dpi_), WindowDpi(hwnd_));
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (!row.placed) flags |= SWP_NOMOVE;
  SetWindowPos(hwnd_, nullptr, ScaleUnits(row.left, dpi_), ScaleUnits(row.top, dpi_), outer.cx,
               outer.cy, flags);
}

// True means the message is dealt with. Deactivation only notes the focused child and returns
// false, so the caller still handles WM_ACTIVATE.
bool NativeWindow::KeepFocus(UINT message, WPARAM wParam, HWND first) {
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
    return false;
  }
  if (message == WM_SETFOCUS) {
    // The remembered control may have been destroyed or disabled since; then `first` takes the
    // focus.
    HWND target = lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)
                      ? lastFocus_
                      : first;
    if (target != nullptr) SetFocus(target);
    return true;
  }
  return false;
}

LRESULT CALLBACK NativeWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  NativeWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = window;
  } else {
    self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  const LRESULT result = self->Handle(message, wParam, lParam);
  // WM_NCDESTROY is the last message a window gets, so the object can go here. During creation it
  // is kept, because CreateNative still reads its members and its caller deletes it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self->creating_) {
      self->hwnd_ = nullptr;
    } else {
      delete self;
    }
  }
  return result;
}

}  // namespace dideroz::win32
