// The base of every native window: the window procedure that reaches the
// object, its controls by design name, its font and its dots per inch. The
// object lives as long as its window and is deleted when the window goes.
#ifndef DIDEROZ_GUI_WIN32_NATIVE_WINDOW_H_
#define DIDEROZ_GUI_WIN32_NATIVE_WINDOW_H_

#include <string_view>

#include "gui_win32/win_common.h"

namespace dideroz::win32 {

class NativeWindow {
 public:
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The control of that design name, or nullptr.
  HWND Control(std::string_view name) const;
  int dpi() const { return dpi_; }

 protected:
  // `dpi` fixes the scale (the tests' screens); 0 takes the window's own.
  explicit NativeWindow(int dpi) : fixedDpi_(dpi) {}
  virtual ~NativeWindow();

  // Creates the window of a class registered with Procedure; the object is
  // reachable from the first message on.
  bool CreateNative(const wchar_t* className, DWORD style, DWORD exStyle, HWND owner, HMENU menu);
  // The scale and the font for the window's present screen, small enough
  // for the captions of `rows`.
  void TakeDpi(int dpi, std::span<const ControlRow> rows = {});
  virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
  // Puts a top-level window at a place in layout units with its inner area
  // of the size given (in layout units), or only sizes it when !placed.
  void PlaceWindow(const WindowRow& row, bool hasMenu);

  // A window that gets the focus passes it on to the control that had it
  // last, or to `first`, as a dialog does.
  bool KeepFocus(UINT message, WPARAM wParam, HWND first);

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  bool creating_ = false;
  HWND lastFocus_ = nullptr;
  int fixedDpi_ = 0;
  int dpi_ = 96;
  HFONT font_ = nullptr;
  Controls controls_;
};

}  // namespace dideroz::win32

#endif  // DIDEROZ_GUI_WIN32_NATIVE_WINDOW_H_
