/*
 * Runs the main window, from its menu and path box to its option boxes and dropped files. Create
 * makes the native window, and Handle answers WM_CREATE by building controls, menu and tips and
 * then laying them out. Menu entries and two of the buttons become a Form1Command for Run, while
 * the viewer's button has its own method. The path box is the only store of the source path. The
 * options belong to the caller and are shared with the directory window, so they are changed in
 * place and read again when this window is shown.
 */
#include "gui_win32/win_form1.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "core/file_commands.h"
#include "gui_win32/win_about.h"
#include "gui_win32/win_viewer.h"
#include "gui_win32/win_zelop_dir.h"
#include "ui/native_rules.h"

namespace dideroz::win32 {

namespace {

constexpr const wchar_t* kClassName = L"DiderOzForm1";
// The property carries the shortcut table from BuildMenus to the message loop, which knows only
// window handles.
constexpr const wchar_t* kAcceleratorsProperty = L"DiderOz.Accelerators";
// A fixed single border: a caption and a close box, no minimise or maximise box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// Menu identifiers are 200 plus the row's index. Controls start at 1000, so the two ranges stay
// apart for up to 800 menu rows.
constexpr int kFirstMenuId = 200;

// The hourglass for as long as a command runs.
class Hourglass {
 public:
  // SetCursor returns the cursor it replaces. The destructor puts that one back on every way out
  // of the scope, an early return included.
  Hourglass() : previous_(SetCursor(WaitCursor())) {}
  ~Hourglass() { SetCursor(previous_); }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;

 private:
  HCURSOR previous_;
};

bool IsAceName(const std::wstring& path) {
  // Below four characters the subtraction in the next step would wrap round to a huge position.
  if (path.size() < 4) return false;
  std::wstring tail = path.substr(path.size() - 4);
  for (wchar_t& c : tail) c = static_cast<wchar_t>(towlower(c));
  return tail == L".ace";
}

}  // namespace

// The zeros count as part of the string's length, so pass it on as a whole wstring; a copy made
// through c_str() would end at the first zero.
std::wstring OpenDialogFilter() {
  // Name and pattern, each ended by a zero, and a zero after the last pair.
  std::wstring filter = Wide(kOpenFilterName);
  filter += L'\0';
  filter += Wide(kOpenFilterPattern);
  filter += L'\0';
  filter += L'\0';
  return filter;
}

std::optional<std::string> ChooseTextureFile(HWND owner, const std::string& startFolder) {
  // Room for a long path; the system's old limit is no limit here.
  std::vector<wchar_t> file(32768, L'\0');
  // The dialog structure holds bare pointers, so filter and folder must be locals that live until
  // GetOpenFileNameW returns.
  const std::wstring filter = OpenDialogFilter();
  const std::wstring folder = Wide(startFolder);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  // Null leaves the choice of the first folder to the system.
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.Flags = OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;  // Cancel, or the dialog failed
  return Utf8(file.data());
}

// A window without the property gives null, and PreTranslate then goes on without shortcuts.
HACCEL AcceleratorsOf(HWND window) {
  return static_cast<HACCEL>(GetPropW(window, kAcceleratorsProperty));
}

// Gives the identifier BuildMenus assigns, for instance 202 for the row at index 2. An unknown
// name gives 0, which no entry uses.
int Form1Window::MenuId(std::string_view name) {
  const auto menus = Form1Menus();
  for (std::size_t i = 0; i < menus.size(); ++i) {
    if (menus[i].name == name) return kFirstMenuId + static_cast<int>(i);
  }
  return 0;
}

// Gives nullptr when the native window cannot be made, which RunWindows passes on as no exit
// status.
Form1Window* Form1Window::Create(RebuildOptions& options, Messenger& messenger, Form1Seams seams) {
  RegisterWindowClass(kClassName, &NativeWindow::Procedure);
  auto* window = new Form1Window(options, messenger, std::move(seams));
  // WS_EX_ACCEPTFILES is what brings WM_DROPFILES to Handle.
  if (!window->CreateNative(kClassName, kStyle, WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, nullptr,
                            nullptr)) {
    delete window;
    return nullptr;
  }
  return window;
}

Form1Window::Form1Window(RebuildOptions& options, Messenger& messenger, Form1Seams seams)
    : NativeWindow(seams.dpi), options_(options), messenger_(messenger), seams_(std::move(seams)) {}

// A menu attached to a window is destroyed with it, but a shortcut table is not, so it is freed
// here.
Form1Window::~Form1Window() {
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
}

void Form1Window::BuildMenus() {
  menu_ = CreateMenu();
  HMENU popup = nullptr;
  std::string_view current;
  std::vector<ACCEL> keys;
  const auto menus = Form1Menus();
  for (std::size_t i = 0; i < menus.size(); ++i) {
    const MenuRow& row = menus[i];
    // A new popup starts whenever the menu's name changes, so the rows of one menu must stand
    // together; split up, they would give two popups.
    if (row.menu != current) {
      popup = CreatePopupMenu();
      AppendMenuW(menu_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                  Wide(row.menuCaption).c_str());
      current = row.menu;
    }
    // Separators use up an index too, which lets Handle get back to the row by subtracting
    // kFirstMenuId.
    const UINT id = static_cast<UINT>(kFirstMenuId + static_cast<int>(i));
    if (row.caption == "-") {
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    std::string caption(row.caption);
    if (row.key != 0) {
      // The tab moves the shortcut's text to the menu's right-hand column. That text is for show;
      // the key works through the ACCEL entry.
      caption += '\t';
      caption += ShortcutText(row.key);
      keys.push_back(ACCEL{FCONTROL | FVIRTKEY, static_cast<WORD>(row.key), static_cast<WORD>(id)});
    }
    AppendMenuW(popup, MF_STRING, id, Wide(caption).c_str());
  }
  SetMenu(hwnd_, menu_);
  accelerators_ = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
  SetPropW(hwnd_, kAcceleratorsProperty, accelerators_);
}

// Works each place out anew from the table, not from where the control stands, so repeated dpi
// changes cannot pile up rounding errors.
void Form1Window::Layout() {
  for (const ControlRow& row : Form1Controls()) {
    UnitRect place = row.place;
    if (!row.frame.empty()) {
      for (const ControlRow& frame : Form1Controls()) {
        if (frame.name == row.frame) {
          place.left += frame.place.left;
          place.top += frame.place.top;
        }
      }
    }
    if (HWND control = Control(row.name)) {
      PlaceControl(control, place, dpi_);
      // A control keeps the font handle it was last given, so the current one is sent with each
      // layout.
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
  }
  PlaceWindow(Form1WindowRow(), true);
}

// BM_SETCHECK sends no BN_CLICKED, so setting the boxes here does not write back into the options.
void Form1Window::RefreshOptions() {
  SendMessageW(Control("chkCompress"), BM_SETCHECK, options_.compress ? BST_CHECKED : BST_UNCHECKED,
               0);
  SendMessageW(Control("chkConv8to1"), BM_SETCHECK,
               options_.convertAlphaToMask ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Form1Window::SetSourcePath(const std::string& path) { SetText(Control("txtSrcFile"), path); }

std::string Form1Window::SourcePath() const { return WindowText(Control("txtSrcFile")); }

void Form1Window::Browse() {
  const std::optional<std::string> chosen =
      seams_.chooseFile(hwnd_, OpenDialogStartFolder(SourcePath()));
  if (chosen) SetSourcePath(*chosen);
}

void Form1Window::ClickCommand2() {
  const std::string path = SourcePath();
  if (!PassFileChecks(path, FileCommand::ViewMips, ProcessSettings(), messenger_)) return;
  // An opener given in the seams takes the place of the real viewer window.
  const ViewerOpener opener = seams_.openViewer ? seams_.openViewer : ViewerOpener(ViewerWindow::Open);
  const Hourglass busy;
  ShowMipViewer(path, messenger_, opener);
}

void Form1Window::Run(Form1Command command) {
  switch (command) {
    case Form1Command::Open:
      Browse();
      break;
    case Form1Command::Zelop: {
      const Hourglass busy;
      RunRebuildCommand(SourcePath(), FileCommand::Zelop, options_, ProcessSettings(), messenger_);
      break;
    }
    case Form1Command::ZelopAndExit: {
      bool replaced = false;
      {
        // The inner block puts the cursor back before the window can be destroyed.
        const Hourglass busy;
        replaced = RunRebuildCommand(SourcePath(), FileCommand::ZelopAndExit, options_,
                                     ProcessSettings(), messenger_);
      }
      // When the rebuild reports false, the window stays open with its path.
      if (replaced) DestroyWindow(hwnd_);
      break;
    }
    case Form1Command::Exit:
      DestroyWindow(hwnd_);
      break;
    case Form1Command::ProcessDirectories:
      ZelopDirWindow::Open(hwnd_, options_, messenger_, ZelopDirSeams{});
      break;
    case Form1Command::About:
      AboutWindow::Show(messenger_);
      break;
    case Form1Command::None:
      break;
  }
}

LRESULT Form1Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (KeepFocus(message, wParam, Control("txtSrcFile"))) return 0;
  switch (message) {
    case WM_CREATE: {
      // Counted here and uncounted in WM_DESTROY, so the pair holds whichever way the window is
      // closed.
      WindowOpened();
      // Has to come before CreateControls, which takes dpi_ and font_; the menu and the check
      // marks in turn need the window and its controls.
      TakeDpi(0, Form1Controls());
      controls_ = CreateControls(hwnd_, Form1Controls(), dpi_, font_);
      BuildMenus();
      SetText(hwnd_, Form1WindowRow().caption);
      RefreshOptions();
      toolTip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0,
                                 0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
      for (const ControlRow& row : Form1Controls()) {
        if (row.toolTip.empty() || toolTip_ == nullptr) continue;
        std::wstring tip = Wide(row.toolTip);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // TTF_IDISHWND makes uId a window handle. TTF_SUBCLASS lets the tip watch the control's
        // mouse messages itself, so the message loop need not relay them.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = hwnd_;
        tool.uId = reinterpret_cast<UINT_PTR>(Control(row.name));
        tool.lpszText = tip.data();
        SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      }
      Layout();
      return 0;
    }
    case WM_DPICHANGED:
      TakeDpi(HIWORD(wParam), Form1Controls());
      Layout();
      {
        // Where the system puts the window on the new screen.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        // Only the corner is taken over; SWP_NOSIZE leaves the size as it stands after Layout.
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_SHOWWINDOW:
      // Another window may have changed the options while this one was hidden.
      if (wParam) RefreshOptions();
      return Default(message, wParam, lParam);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // Menu picks and shortcuts both arrive with the entry's identifier but with different codes,
      // so the identifier is tested before the code. 203 leads to the row at index 3.
      if (id >= kFirstMenuId && id < kFirstMenuId + static_cast<int>(Form1Menus().size())) {
        Run(CommandOfMenuEntry(Form1Menus()[static_cast<std::size_t>(id - kFirstMenuId)].name));
        return 0;
      }
      const HWND control = reinterpret_cast<HWND>(lParam);
      // BN_CLICKED is 0, the code a menu command carries too, so the handle is tested as well.
      if (code != BN_CLICKED || control == nullptr) return 0;
      if (control == Control("cmdGetInputFile")) Run(Form1Command::Open);
      if (control == Control("cmdZelop")) Run(Form1Command::Zelop);
      if (control == Control("Command2")) ClickCommand2();
      if (control == Control("chkCompress")) {
        // An automatic check box has already changed its mark when the click is reported, so this
        // reads the new state.
        options_.compress = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
      }
      if (control == Control("chkConv8to1")) {
        options_.convertAlphaToMask = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
      }
      return 0;
    }
    case WM_DROPFILES: {
      // One dropped texture fills the path box; nothing is rebuilt yet.
      const auto drop = reinterpret_cast<HDROP>(wParam);
      // The index 0xFFFFFFFF asks for the number of files. A drop of several is ignored as a
      // whole.
      if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        // The length leaves out the closing zero: the buffer has one character more, and resize
        // cuts it off again.
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, 0, path.data(), length + 1);
        path.resize(length);
        if (IsAceName(path)) SetSourcePath(Utf8(path));
      }
      // Frees the drop's memory, whether or not its path was used.
      DragFinish(drop);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // Properties must be removed before the window is gone. The table itself lives on until the
      // destructor.
      RemovePropW(hwnd_, kAcceleratorsProperty);
      WindowClosed();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

}  // namespace dideroz::win32
