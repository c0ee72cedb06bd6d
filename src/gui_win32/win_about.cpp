/*
 * Runs the About box as a single modeless window, with a mail link and a button that starts a
 * system information tool. Show creates the box or brings the open one forward; Handle builds the
 * controls at WM_CREATE, lays them out again when the scale changes and turns clicks into
 * ClickEmail and ClickSysInfo. Those two act through the seams, which a caller can replace. The
 * file's `current` pointer holds the open box and is cleared as the box goes.
 */
#include "gui_win32/win_about.h"

#include <shellapi.h>

#include <vector>

#include "ui/about_texts.h"

namespace dideroz::win32 {

namespace {

constexpr const wchar_t* kClassName = L"DiderOzAbout";
// A fixed dialog border without minimise or maximise box.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// The icon is drawn at 48 x 48 pixels at 96 dots per inch.
constexpr int kIconUnits = 720;

AboutWindow* current = nullptr;

void ShellOpen(const std::string& link) {
  // Whatever the shell answers is let go: no mail program, no message.
  ShellExecuteW(nullptr, L"open", Wide(link).c_str(), L"", L"", SW_SHOWNORMAL);
}

bool StartProgram(const std::string& program) {
  // Quoted, so a path with blanks is one program; the box does not wait.
  std::wstring line = L"\"" + Wide(program) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  // Closing the handles does not end the program; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

// Reads a text value under HKEY_LOCAL_MACHINE. A missing key or value, or a type other than
// REG_SZ, gives nullopt.
std::optional<std::string> MachineRegistryText(const std::string& key, const std::string& value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring buffer(1024, L'\0');
  DWORD type = 0;
  // The size counts bytes, not characters: 1024 characters of two bytes are 2048. A longer value
  // makes the query fail and so gives nullopt.
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  const LONG result = RegQueryValueExW(opened, Wide(value).c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(opened);
  if (result != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return Utf8(CutRegistryText(buffer, size));
}

bool FileFoundBySearch(const std::string& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Wide(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  // A folder of that name does not count as found.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

AboutWindow* AboutWindow::Current() { return current; }

AboutWindow* AboutWindow::Show(Messenger& messenger, AboutSeams seams) {
  // While a box is open, the messenger and seams of the call that created it stay in force and the
  // new ones go unused.
  if (current == nullptr) {
    RegisterWindowClass(kClassName, &NativeWindow::Procedure);
    auto* window = new AboutWindow(messenger, std::move(seams));
    // Owned by the hidden window: out of the task bar, and it outlives the
    // main window.
    if (!window->CreateNative(kClassName, kStyle, kExStyle, HiddenOwner(), nullptr)) {
      delete window;
      return nullptr;
    }
    // Set only after creation has succeeded, so `current` never points at the object deleted
    // above.
    current = window;
  }
  ShowWindow(current->hwnd(), SW_SHOW);
  SetForegroundWindow(current->hwnd());
  return current;
}

AboutWindow::AboutWindow(Messenger& messenger, AboutSeams seams)
    : NativeWindow(seams.dpi), messenger_(messenger), seams_(std::move(seams)) {
  // An empty action gets the real one here, so the click methods can call both without a check.
  if (!seams_.navigate) seams_.navigate = ShellOpen;
  if (!seams_.startProgram) seams_.startProgram = StartProgram;
}

AboutWindow::~AboutWindow() {
  if (current == this) current = nullptr;
  if (linkFont_ != nullptr) DeleteObject(linkFont_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void AboutWindow::ClickEmail() { seams_.navigate(MailLink()); }

void AboutWindow::ClickSysInfo() {
  const std::optional<std::string> tool = FindSysInfoTool(seams_.registry, seams_.found);
  // The message appears both when no tool is found and when the one found does not start.
  if (tool && seams_.startProgram(*tool)) return;
  ShowOk(messenger_, kSysInfoUnavailableText);
}

LRESULT AboutWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (KeepFocus(message, wParam, Control("cmdOK"))) return 0;
  switch (message) {
    case WM_CREATE: {
      WindowOpened();
      // This comes before CreateControls, which needs the dpi_ and font_ set here.
      TakeDpi(0, AboutControls());
      controls_ = CreateControls(hwnd_, AboutControls(), dpi_, font_);
      SetText(hwnd_, AboutCaption());
      linkFont_ = LinkFont(dpi_);
      SendMessageW(Control("lblEmail"), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);
      // The picture box takes its picture's size.
      const int side = ScaleUnits(kIconUnits, dpi_);
      icon_ = ProgramIcon(side);
      HWND picture = Control("picIcon");
      // A static control takes an icon only with the SS_ICON style, so the style goes in before
      // STM_SETICON.
      SetWindowLongPtrW(picture, GWL_STYLE, GetWindowLongPtrW(picture, GWL_STYLE) | SS_ICON);
      SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(icon_), 0);
      SetWindowPos(picture, nullptr, 0, 0, side, side, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      PlaceWindow(AboutWindowRow(), false);
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a screen of another scale: the same design at the new one.
      TakeDpi(HIWORD(wParam), AboutControls());
      const auto rows = AboutControls();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        HWND control = Control(rows[i].name);
        // The picture is sized by its icon and not by its row, so it is placed separately below.
        if (control == nullptr || rows[i].name == "picIcon") continue;
        PlaceControl(control, rows[i].place, dpi_);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
      }
      if (linkFont_ != nullptr) DeleteObject(linkFont_);
      linkFont_ = LinkFont(dpi_);
      // The loop has just given this label the common font, so the link font has to follow it.
      SendMessageW(Control("lblEmail"), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), TRUE);
      // Layout units are 1/1440 inch, so 720 of them are half an inch: 72 pixels at 144 dots per
      // inch.
      const int side = ScaleUnits(kIconUnits, dpi_);
      HWND picture = Control("picIcon");
      // Relies on picIcon being the first row of AboutControls().
      const UnitRect place = ScaleRect(rows[0].place, dpi_);
      SetWindowPos(picture, nullptr, place.left, place.top, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
      PlaceWindow(AboutWindowRow(), false);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      // PlaceWindow has set the size for the new scale; only the position is taken from the
      // system's suggestion.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case DM_GETDEFID:
      // Enter presses OK, unless another button has the focus.
      return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == Control("lblEmail")) return ColourLink(wParam);
      return Default(message, wParam, lParam);
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == Control("lblEmail")) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the handling here; the default would put the arrow back over the link.
        return TRUE;
      }
      return Default(message, wParam, lParam);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        // Procedure deletes this object while DestroyWindow runs, so no member may be touched
        // after it.
        DestroyWindow(hwnd_);
        return 0;
      }
      const HWND control = reinterpret_cast<HWND>(lParam);
      // Clicks are told apart by control handle and notification code, not by id.
      if (control == Control("cmdSysInfo") && HIWORD(wParam) == BN_CLICKED) ClickSysInfo();
      if (control == Control("lblEmail") && HIWORD(wParam) == STN_CLICKED) ClickEmail();
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // Cleared before the object is deleted at WM_NCDESTROY, so a Show in between opens a new box
      // and does not reach for the dying one.
      if (current == this) current = nullptr;
      WindowClosed();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

}  // namespace dideroz::win32
