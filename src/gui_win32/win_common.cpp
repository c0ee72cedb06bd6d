/*
 * Supplies the program's windows with text conversion, dots per inch, fonts, icons, class
 * registration and child controls. Tables hold places in layout units, so a window finds its dpi
 * first, makes a font for it, and hands both to CreateControls, which turns rows into pixels and
 * handles. The count of open windows is kept here as well: WindowOpened raises it, WindowClosed
 * lowers it, and the close that brings it to zero posts the quit message.
 */
#include "gui_win32/win_common.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "core/platform.h"
#include "ui/caption_fit.h"
#include "ui/native_rules.h"

namespace dideroz::win32 {

namespace {

// A plain number without a lock: windows must open and close on the thread that runs the message
// loop, which is also the only thread PostQuitMessage reaches.
int openWindows = 0;

// The resource number of the program's icon (dideroz.rc).
constexpr int kIconResource = 1;

LRESULT CALLBACK HiddenOwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// className and exStyle are results beside the returned style. exStyle is cleared first, so only
// the kinds with a sunken edge set it. The switch has no default; a value outside the listed kinds
// falls through to a plain static control.
DWORD StyleOf(const ControlRow& row, const wchar_t*& className, DWORD& exStyle) {
  exStyle = 0;
  DWORD style = WS_CHILD | WS_VISIBLE;
  switch (row.kind) {
    case ControlKind::Frame:
      className = L"BUTTON";
      return style | BS_GROUPBOX;
    case ControlKind::TextBox:
      className = L"EDIT";
      exStyle = WS_EX_CLIENTEDGE;
      return style | WS_TABSTOP | ES_AUTOHSCROLL;
    case ControlKind::Button:
      className = L"BUTTON";
      return style | WS_TABSTOP | BS_PUSHBUTTON;
    case ControlKind::DefaultButton:
      className = L"BUTTON";
      return style | WS_TABSTOP | BS_DEFPUSHBUTTON;
    case ControlKind::CheckBox:
      className = L"BUTTON";
      return style | WS_TABSTOP | BS_AUTOCHECKBOX;
    case ControlKind::Label:
      className = L"STATIC";
      return style | SS_NOPREFIX | (row.rightAligned ? SS_RIGHT : SS_LEFT);
    case ControlKind::LinkLabel:
      className = L"STATIC";
      // SS_NOTIFY makes a static control report clicks to its parent; without it a link would be
      // dead text.
      return style | SS_NOTIFY | SS_NOPREFIX | (row.rightAligned ? SS_RIGHT : SS_LEFT);
    case ControlKind::DriveList:
      className = L"COMBOBOX";
      return style | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    case ControlKind::DirList:
      className = L"LISTBOX";
      exStyle = WS_EX_CLIENTEDGE;
      // LBS_HASSTRINGS keeps the item texts in the list although the owner draws them.
      // LBS_NOINTEGRALHEIGHT keeps the table's height, which the list would otherwise cut down to
      // whole rows.
      return style | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
             LBS_NOINTEGRALHEIGHT | WS_CLIPSIBLINGS;
    case ControlKind::CoverBox:
      className = L"EDIT";
      exStyle = WS_EX_CLIENTEDGE;
      return style | ES_MULTILINE | ES_READONLY | WS_CLIPSIBLINGS;
    case ControlKind::LogBox:
      className = L"EDIT";
      exStyle = WS_EX_CLIENTEDGE;
      return style | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
    case ControlKind::Picture:
      className = L"STATIC";
      return style;
    case ControlKind::EtchedLine:
      className = L"STATIC";
      return style | SS_ETCHEDHORZ;
    case ControlKind::Scroller:
      // Not a system class: it must be registered before CreateControls meets such a row, or the
      // control cannot be made and the row is passed over.
      className = L"DiderOzScroller";
      return style | WS_CLIPCHILDREN;
    case ControlKind::HScrollBar:
      className = L"SCROLLBAR";
      return style | SBS_HORZ;
    case ControlKind::VScrollBar:
      className = L"SCROLLBAR";
      return style | SBS_VERT;
  }
  className = L"STATIC";
  return style;
}

}  // namespace

std::wstring Wide(std::string_view utf8) { return WideFromUtf8(utf8); }
std::string Utf8(std::wstring_view wide) { return Utf8FromWide(wide); }

std::string WindowText(HWND window) {
  // The reported length leaves out the closing zero and may be larger than the real text. The
  // buffer therefore gets one character more, and the string is cut to the count really copied,
  // which is 0 on failure.
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return Utf8(text);
}

void SetText(HWND window, std::string_view utf8) { SetWindowTextW(window, Wide(utf8).c_str()); }

int WindowDpi(HWND window) {
  // Windows 10's per-window call where there is one; the screen's otherwise.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time, once, because a direct import would keep the program from starting on a
  // Windows without this function.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // A null window goes straight to the screen's value, which is what MessageFont asks for.
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

HFONT MessageFont(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  // The system gives the font for its own dots per inch; scale to the window's.
  const int systemDpi = WindowDpi(nullptr);
  // A height of -12 with the system at 96 and the window at 144 becomes -12 * 144 / 96 = -18. The
  // sign is kept, since a negative height means character height and a positive one cell height.
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, systemDpi);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// Gives FittingFontSize a range of heights and a test that measures the captions at one height.
// The base font itself is returned when nothing has to shrink or measuring is impossible;
// otherwise it is deleted and a new one takes its place, so the caller has one font to delete
// either way.
HFONT FittedMessageFont(std::span<const ControlRow> rows, int dpi) {
  HFONT base = MessageFont(dpi);
  LOGFONTW shape{};
  if (GetObjectW(base, sizeof(shape), &shape) == 0 || shape.lfHeight == 0) return base;
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return base;
  // The sign is set aside so that sizes compare as positive numbers, and is put back for each font
  // made.
  const int sign = shape.lfHeight < 0 ? -1 : 1;
  const int start = shape.lfHeight * sign;
  // At 96 dots per inch the floor is 6 * 96 / 72 = 8 pixels. std::min keeps it from lying above a
  // starting size that is already smaller.
  const int smallest = std::min(start, MulDiv(6, dpi, 72));  // six points
  const int margin = ScaleUnits(90, dpi);
  const int mark = GetSystemMetrics(SM_CXMENUCHECK) * dpi / 96;
  const auto fits = [&](int height) {
    LOGFONTW candidate = shape;
    candidate.lfHeight = height * sign;
    HFONT font = CreateFontIndirectW(&candidate);
    HGDIOBJ previous = SelectObject(dc, font);
    std::vector<MeasuredCaption> captions;
    for (const ControlRow& row : rows) {
      if (row.kind != ControlKind::Button && row.kind != ControlKind::DefaultButton &&
          row.kind != ControlKind::CheckBox) {
        continue;
      }
      std::wstring text = Wide(row.text);
      std::erase(text, L'&');  // the mnemonic's mark takes no room
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      captions.push_back(MeasuredCaption{row.kind, size.cx, ScaleUnits(row.place.width, dpi)});
    }
    // A font cannot be deleted while a device context holds it, so the former one goes back first.
    SelectObject(dc, previous);
    DeleteObject(font);
    return CaptionsFit(captions, margin, mark);
  };
  const int height = FittingFontSize(start, smallest, fits);
  ReleaseDC(nullptr, dc);
  if (height == start) return base;
  DeleteObject(base);
  shape.lfHeight = height * sign;
  return CreateFontIndirectW(&shape);
}

// At 96 dots per inch the height is -(825 * 96 / 7200) = -11 pixels. Each call makes a new font,
// which its owner has to delete.
HFONT LinkFont(int dpi) {
  // 8.25 points.
  return CreateFontW(-MulDiv(825, dpi, 7200), 0, 0, 0, FW_NORMAL, FALSE, TRUE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

LRESULT ColourLink(WPARAM dc) {
  const auto context = reinterpret_cast<HDC>(dc);
  SetTextColor(context, RGB(0, 0, 255));
  SetBkMode(context, TRANSPARENT);
  // This brush belongs to the system and must not be deleted.
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

HICON ProgramIcon(int size) {
  // Without LR_DEFAULTSIZE a size of 0 would mean the resource's own size rather than the system's
  // default.
  HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                           size, size, size == 0 ? LR_DEFAULTSIZE : 0);
  if (icon == nullptr) icon = LoadIconW(nullptr, IDI_APPLICATION);
  return static_cast<HICON>(icon);
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  // A name already registered is left alone, so a second call with another procedure changes
  // nothing.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &windowClass)) return;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
  windowClass.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour used as a class background is given as its index plus one, so that index 0
  // differs from no brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);
}

SIZE OuterSize(DWORD style, DWORD exStyle, bool hasMenu, int innerWidth, int innerHeight,
               int dpi) {
  RECT rect{0, 0, innerWidth, innerHeight};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  // The older call serves when the newer one is absent or fails; it takes no dpi and uses the
  // system's frame sizes.
  if (adjustForDpi == nullptr ||
      !adjustForDpi(&rect, style, hasMenu ? TRUE : FALSE, exStyle, static_cast<UINT>(dpi))) {
    AdjustWindowRectEx(&rect, style, hasMenu ? TRUE : FALSE, exStyle);
  }
  // The rectangle grows outwards from 0, so its left and top turn negative. With borders of 8, an
  // inner width of 300 becomes -8 to 308, which is 316.
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

Controls CreateControls(HWND parent, std::span<const ControlRow> rows, int dpi, HFONT font) {
  Controls controls;
  std::map<std::string_view, UnitRect> frames;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ControlRow& row = rows[i];
    UnitRect place = row.place;
    HWND owner = parent;
    if (!row.frame.empty()) {
      // Only rows already passed can be found, so a frame or container must stand before its
      // contents. A name found in neither map leaves the place as it is, directly on the parent.
      const auto frame = frames.find(row.frame);
      if (frame != frames.end()) {
        place.left += frame->second.left;
        place.top += frame->second.top;
      } else if (const auto container = controls.find(row.frame); container != controls.end()) {
        owner = container->second;  // a real container (the viewer's scrolled area)
      }
    }
    // Stored after the shift, so nested frames add up: a frame at 20 inside one at 100 is kept as
    // 120.
    if (row.kind == ControlKind::Frame) frames[row.name] = place;
    const wchar_t* className = L"STATIC";
    DWORD exStyle = 0;
    DWORD style = StyleOf(row, className, exStyle);
    if (row.disabled) style |= WS_DISABLED;
    const UnitRect pixels = ScaleRect(place, dpi);
    // A drop-down list's height is that of its open list.
    const int height = row.kind == ControlKind::DriveList ? pixels.height * 8 : pixels.height;
    // IsDialogMessageW reports Enter as IDOK when the window names no other default, so this
    // identifier ties the key to the button. Other rows get 1000 plus their index, row 3 for
    // instance 1003.
    const int id = row.kind == ControlKind::DefaultButton ? IDOK : ControlId(i);
    HWND control = CreateWindowExW(exStyle, className, Wide(row.text).c_str(), style, pixels.left,
                                   pixels.top, pixels.width, height, owner,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    // A control that could not be made is missing from the result, so lookups by name have to
    // allow for that.
    if (control == nullptr) continue;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (row.kind == ControlKind::CheckBox && row.checked) {
      SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
    }
    // emplace keeps the first of two equal names; the second control would exist but could not be
    // found by name.
    controls.emplace(std::string(row.name), control);
  }
  return controls;
}

// The place must already include the offset of any frame, as Form1Window::Layout adds it.
void PlaceControl(HWND control, const UnitRect& place, int dpi) {
  const UnitRect pixels = ScaleRect(place, dpi);
  SetWindowPos(control, nullptr, pixels.left, pixels.top, pixels.width, pixels.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowOpened() { ++openWindows; }

void WindowClosed() {
  // Each WindowOpened needs exactly one WindowClosed: a missing one leaves the loop running with
  // no window, an extra one ends it early.
  if (--openWindows <= 0) PostQuitMessage(0);
}

// Made on the first call and then reused. It is not counted as an open window, so it does not keep
// the message loop alive.
HWND HiddenOwner() {
  static HWND owner = [] {
    RegisterWindowClass(L"DiderOzOwner", HiddenOwnerProcedure);
    return CreateWindowExW(0, L"DiderOzOwner", L"DiderOz", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }();
  return owner;
}

HCURSOR WaitCursor() { return LoadCursorW(nullptr, IDC_WAIT); }

}  // namespace dideroz::win32
