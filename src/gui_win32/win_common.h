// What the native windows share: UTF-16 at the system's door, the screen's
// dots per inch, the system's message font at that size, controls built from
// a table row, the program's icon, a window's outer size for an inner size,
// and the count of open windows that ends the message loop.
#ifndef DIDEROZ_GUI_WIN32_WIN_COMMON_H_
#define DIDEROZ_GUI_WIN32_WIN_COMMON_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "ui/window_tables.h"

namespace dideroz::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
std::string WindowText(HWND window);
void SetText(HWND window, std::string_view utf8);

// The window's dots per inch (the monitor's, as a per-monitor aware program
// sees it); 96 where the system cannot tell.
int WindowDpi(HWND window);

// The system's message font at `dpi`; the caller deletes it.
HFONT MessageFont(int dpi);
// The message font at `dpi`, made smaller where a button's or a check
// box's caption of `rows` would not fit its control otherwise (the rule of
// ui/caption_fit.h over the widths measured with each size).
HFONT FittedMessageFont(std::span<const ControlRow> rows, int dpi);

// "MS Sans Serif" at `tenthPoints` / 10 points, underlined: the links.
HFONT LinkFont(int dpi);
// A link label's colours, for WM_CTLCOLORSTATIC on the device context in
// `dc`: blue text on the dialog's face. Gives the brush to return.
LRESULT ColourLink(WPARAM dc);

// The program's icon at the size given (0 for the system's default).
HICON ProgramIcon(int size);

// Registers a window class of the program's once, with its icon.
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure);

// The outer size of a window with `style` whose inner area is
// innerWidth x innerHeight pixels at `dpi`.
SIZE OuterSize(DWORD style, DWORD exStyle, bool hasMenu, int innerWidth, int innerHeight,
               int dpi);

// The control identifier of row `index` of a table.
inline int ControlId(std::size_t index) { return 1000 + static_cast<int>(index); }

// The controls of one window by their design names.
using Controls = std::map<std::string, HWND, std::less<>>;

// Makes one child control per row, in the rows' order (which is the tab
// order), at its place scaled to `dpi`, with `font`. A control inside a
// frame is placed relative to the frame but made a child of `parent`.
Controls CreateControls(HWND parent, std::span<const ControlRow> rows, int dpi, HFONT font);
// Moves a control to a place in layout units.
void PlaceControl(HWND control, const UnitRect& place, int dpi);

// Top-level windows of the program that are open; the message loop ends
// when the last one closes.
void WindowOpened();
void WindowClosed();

// An invisible window that owns the windows kept out of the task bar (the
// About box), so that they outlive the main window.
HWND HiddenOwner();

// Sets the hourglass (or the arrow) over a window for as long as it asks.
HCURSOR WaitCursor();

}  // namespace dideroz::win32

#endif  // DIDEROZ_GUI_WIN32_WIN_COMMON_H_
