/*
 * Lets the user choose a drive and folder, then scans or rebuilds the textures there while a log
 * fills. The buttons reach RunPass through Command, and the session works on a thread of its own.
 * That thread posts kUpdatesWaiting, and TakeUpdates then brings text, caption and the end of the
 * pass to the controls on the window's thread. Message boxes go through PassMessenger, which makes
 * the pass wait for the answer. The main window is hidden while this one is open and comes back in
 * WM_DESTROY.
 */
#include "gui_win32/win_zelop_dir.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/platform.h"
#include "pass/mount_table.h"
#include "pass/zelop_dir_pass.h"

namespace dideroz::win32 {

namespace {

constexpr const wchar_t* kClassName = L"DiderOzZelopDir";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Posted by the pass's thread when updates wait; sent by it to show a box.
constexpr UINT kUpdatesWaiting = WM_APP + 1;
constexpr UINT kShowBox = WM_APP + 2;
// Each step of the directory list is this far further in (layout units).
constexpr int kIndentUnits = 165;

// The first call returns the length with the closing null, the second the length without it, and
// the resize drops the difference. For C:\Tex that is 7, then 6.
std::string FolderOfProcess() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(length, L'\0');
  const DWORD got = GetCurrentDirectoryW(length, folder.data());
  folder.resize(got);
  return Utf8(folder);
}

// Expects a capital letter: 'C' gives "c:".
std::string DriveLabel(char letter) {
  return std::string(1, static_cast<char>(letter - 'A' + 'a')) + ":";
}

}  // namespace

// Shows the pass's messages (the loader's, in the middle of a rebuild) on
// the window's thread: the pass's thread sends them there and waits.
class ZelopDirWindow::PassMessenger : public Messenger {
 public:
  explicit PassMessenger(HWND window) : window_(window) {}
  Answer Show(const Message& message) override {
    // The default answer stands if the window is gone and nothing handles the message.
    Answer answer = message.defaultAnswer;
    // SendMessageW returns after the window's thread has handled the box, so pointers to the
    // message and to a local answer stay valid. A posted message would outlive them.
    SendMessageW(window_, kShowBox, reinterpret_cast<WPARAM>(&message),
                 reinterpret_cast<LPARAM>(&answer));
    return answer;
  }

 private:
  HWND window_;
};

// Bit 0 of the mask is A, so a mask of binary 1100 lists C and D. Only the chosen drive is asked
// for its volume, and the others keep the defaults of DriveState. `chosen` has to be a capital
// letter to match.
std::vector<DriveState> SystemDrives(char chosen) {
  std::vector<DriveState> drives;
  const DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    DriveState drive;
    drive.letter = static_cast<char>('A' + i);
    if (drive.letter == chosen) {
      const VolumeState volume = VolumeAt(std::string{drive.letter, ':', '\\'});
      drive.ready = volume.ready;
      drive.bytesAvailable = volume.bytesAvailable;
    }
    drives.push_back(drive);
  }
  return drives;
}

ZelopDirWindow* ZelopDirWindow::Open(HWND mainWindow, RebuildOptions& options,
                                     Messenger& messenger, ZelopDirSeams seams) {
  RegisterWindowClass(kClassName, &NativeWindow::Procedure);
  auto* window = new ZelopDirWindow(mainWindow, options, messenger, std::move(seams));
  if (!window->CreateNative(kClassName, kStyle, WS_EX_CONTROLPARENT, nullptr, nullptr)) {
    delete window;
    return nullptr;
  }
  // The main window is hidden after this one has been created and shown, so a failed creation
  // leaves the user with the main window.
  ShowWindow(window->hwnd(), SW_SHOW);
  if (mainWindow != nullptr) ShowWindow(mainWindow, SW_HIDE);
  return window;
}

// The base class is initialized first, so seams.dpi is read before seams is moved from.
ZelopDirWindow::ZelopDirWindow(HWND mainWindow, RebuildOptions& options, Messenger& messenger,
                               ZelopDirSeams seams)
    : NativeWindow(seams.dpi),
      mainWindow_(mainWindow),
      options_(options),
      messenger_(messenger),
      seams_(std::move(seams)) {}

ZelopDirWindow::~ZelopDirWindow() {
  session_.reset();  // waits for a pass that is still running
  if (linkFont_ != nullptr) DeleteObject(linkFont_);
}

// Takes the client size in pixels, works out the places in layout units and lets PlaceControl
// apply the scale. Controls that have no place in the layout stay where they are.
void ZelopDirWindow::Layout(int width, int height) {
  const ZelopDirLayout layout =
      ZelopDirLayoutFor(UnitsFromPixels(width, dpi_), UnitsFromPixels(height, dpi_));
  for (const ControlRow& row : ZelopDirControls()) {
    const std::optional<UnitRect> place = PlaceIn(layout, row.name);
    HWND control = Control(row.name);
    if (!place || control == nullptr) continue;
    UnitRect rect = *place;
    if (row.kind == ControlKind::DriveList) rect.height *= 8;  // its open list
    PlaceControl(control, rect, dpi_);
  }
}

// letters_ runs parallel to the entries of the list: DriveChanged uses the selected index to look
// up the letter. Both must be filled in the same order. A letter that is not found clears the
// selection with -1.
void ZelopDirWindow::FillDriveList(char chosen) {
  HWND list = Control("Drive1");
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  letters_.clear();
  for (const DriveState& drive : seams_.drives(chosen)) {
    letters_.push_back(drive.letter);
    SendMessageW(list, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Wide(DriveLabel(drive.letter)).c_str()));
  }
  const auto at = std::find(letters_.begin(), letters_.end(), chosen);
  SendMessageW(list, CB_SETCURSEL,
               at == letters_.end() ? static_cast<WPARAM>(-1)
                                    : static_cast<WPARAM>(at - letters_.begin()),
               0);
}

// Setting the selection from code sends no CBN_SELCHANGE, so DriveChanged is called directly.
void ZelopDirWindow::ChooseDrive(char letter) {
  HWND list = Control("Drive1");
  const auto at = std::find(letters_.begin(), letters_.end(), letter);
  SendMessageW(list, CB_SETCURSEL,
               at == letters_.end() ? static_cast<WPARAM>(-1)
                                    : static_cast<WPARAM>(at - letters_.begin()),
               0);
  DriveChanged();
}

void ZelopDirWindow::DriveChanged() {
  const LRESULT index = SendMessageW(Control("Drive1"), CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<std::size_t>(index) >= letters_.size()) {
    SetDriveUsable(false);
    return;
  }
  const char letter = letters_[static_cast<std::size_t>(index)];
  // The drive's state is asked for again at each change, since a disk may have been put in or
  // taken out. Choosing the drive of the current folder again keeps that folder.
  const bool usable = DriveIsUsable(seams_.drives(letter), letter);
  // The folder list moves to the drive's root; an unusable drive leaves it
  // where it was, covered.
  if (usable && DriveLetterOf(currentFolder()) != letter) SetCurrentFolder(std::string(1, letter) + ":\\");
  SetDriveUsable(usable);
}

void ZelopDirWindow::SetDriveUsable(bool usable) {
  for (const std::string_view name : DriveDependentControls()) {
    EnableWindow(Control(name), usable ? TRUE : FALSE);
  }
  HWND dir = Control("Dir1");
  HWND cover = Control("Text1");
  // The blank cover in front hides the folder tree.
  SetWindowPos(usable ? dir : cover, HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(dir, usable ? SW_SHOW : SW_HIDE);
}

// The list must be filled again after each change of folders_, because its row numbers serve as
// indexes into folders_.rows().
void ZelopDirWindow::SetCurrentFolder(const std::string& path) {
  folders_.Show(DriveRootOf(path), path);
  FillDirList();
}

void ZelopDirWindow::FillDirList() {
  HWND list = Control("Dir1");
  // Drawing is off while the rows are replaced, to avoid flicker. Turning it on again does not
  // repaint the list, so it is invalidated at the end.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const FolderRow& row : folders_.rows()) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row.name).c_str()));
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(folders_.openRow()), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void ZelopDirWindow::DrawDirItem(const DRAWITEMSTRUCT& item) {
  // Windows sends an item number of -1 for an empty list that has the focus. The second test
  // covers a row that folders_ no longer has.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= folders_.rows().size()) return;
  const FolderRow& entry = folders_.rows()[item.itemID];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool enabled = (item.itemState & ODS_DISABLED) == 0;
  HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT
                                        : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text = item.rcItem;
  // Level 0 starts 45 units in, and level 2 at 45 + 2 * 165 = 375.
  text.left += ScaleUnits(45 + entry.level * kIndentUnits, dpi_);
  // A small folder mark: open for the chain down to the current folder,
  // closed for the subfolders.
  const int side = ScaleUnits(150, dpi_);
  const int top = (item.rcItem.top + item.rcItem.bottom - side) / 2;
  RECT mark{text.left, top, text.left + side, top + side};
  HBRUSH folder = CreateSolidBrush(RGB(230, 190, 80));
  FillRect(dc, &mark, folder);
  DeleteObject(folder);
  if (entry.open) {
    // Clearing the inside leaves a frame 2 pixels wide.
    RECT open{mark.left + 2, mark.top + 2, mark.right - 2, mark.bottom - 2};
    FillRect(dc, &open, GetSysColorBrush(COLOR_WINDOW));
  }
  text.left += side + ScaleUnits(60, dpi_);
  const std::wstring label = Wide(entry.name);
  // DT_NOPREFIX shows an & in a folder name as it is and not as an underline.
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}

void ZelopDirWindow::AppendToLog(const std::string& text) {
  if (text.empty()) return;
  HWND log = Control("txtOutput");
  const std::wstring wide = Wide(text);
  const LRESULT length = SendMessageW(log, WM_GETTEXTLENGTH, 0, 0);
  // An empty selection at the end makes EM_REPLACESEL insert there, without setting the whole log
  // again. This also drops any selection the user had made.
  SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
}

// Moves the caret to the end, scrolls it into view and paints at once, without waiting for the
// message queue to run empty.
void ZelopDirWindow::ShowLogEnd() {
  HWND log = Control("txtOutput");
  const LRESULT length = SendMessageW(log, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageW(log, EM_SCROLLCARET, 0, 0);
  UpdateWindow(log);
}

// The check boxes are read here, on the window's thread, before the pass starts. The 1024 rule
// comes from addMipsTo1024s_, which holds what Mip1024sClicked decided.
void ZelopDirWindow::RunPass(bool rebuild) {
  if (session_->busy()) return;  // one pass at a time
  const auto checked = [this](const char* name) {
    return SendMessageW(Control(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
  };
  const PassSettings settings{checked("chkProcessSubdirs"), addMipsTo1024s_, seams_.workers};
  session_->Start(rebuild ? PassKind::Zelop : PassKind::Scan, currentFolder(), settings, options_,
                  checked("chkCompression"), *passMessenger_);
  SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
}

// Runs on the window's thread for each kUpdatesWaiting. The last text is in the log before the
// closing message appears, and EndShown follows once that message has been answered. DestroyWindow
// comes last, so no member is used after it.
void ZelopDirWindow::TakeUpdates() {
  const ZelopDirSession::Update update = session_->TakeUpdates();
  AppendToLog(update.text);
  if (update.compress) options_.compress = *update.compress;
  if (update.caption) SetText(hwnd_, *update.caption);
  if (!update.text.empty()) ShowLogEnd();
  if (!update.ended) return;
  const std::optional<Message> end = session_->Finish();
  if (end) messenger_.Show(*end);
  ShowLogEnd();
  session_->EndShown();
  POINT pointer{};
  GetCursorPos(&pointer);
  SetCursorPos(pointer.x, pointer.y);  // the pointer over the window is asked for again
  if (session_->closeWhenEnded()) DestroyWindow(hwnd_);
}

// Without a question from the session nothing happens. The answer goes back to the session, and
// the window itself is closed later by TakeUpdates, when closeWhenEnded() says so.
void ZelopDirWindow::AskToStop(bool closing) {
  const std::optional<Message> question = session_->StopQuestion(closing);
  if (!question) return;
  session_->AnswerStop(closing, messenger_.Show(*question));
}

void ZelopDirWindow::Command(int id, int code) {
  if (id == IDCANCEL) {
    AskToStop(false);  // Escape
    return;
  }
  if (id == IDOK && GetFocus() == Control("Dir1")) {
    // Enter in the folder list opens the chosen folder, as a double click does.
    Command(GetDlgCtrlID(Control("Dir1")), LBN_DBLCLK);
    return;
  }
  // Identifiers are matched through the control's name; a control that does not exist matches
  // nothing.
  const auto is = [this, id](const char* name) {
    HWND control = Control(name);
    return control != nullptr && GetDlgCtrlID(control) == id;
  };
  if (is("Drive1") && code == CBN_SELCHANGE) DriveChanged();
  if (is("Dir1") && code == LBN_DBLCLK) {
    // The index is -1 when no row is chosen. Opening a row changes the rows, so the list is filled
    // again.
    const LRESULT index = SendMessageW(Control("Dir1"), LB_GETCURSEL, 0, 0);
    if (index >= 0 && static_cast<std::size_t>(index) < folders_.rows().size()) {
      folders_.OpenRow(static_cast<std::size_t>(index));
      FillDirList();
    }
  }
  // A single click only chooses: the current folder changes on a double
  // click (or Enter), as the classic list has it.
  if (code != BN_CLICKED && code != STN_CLICKED) return;
  if (is("cmdScan")) RunPass(false);
  if (is("cmdZelopDir")) RunPass(true);
  if (is("lblClear")) {
    session_->ClearLog();
    SetText(Control("txtOutput"), "");
  }
  // The options record is not written here; it changes in TakeUpdates, when the session hands over
  // a value.
  if (is("chkCompression")) {
    session_->SetCompressionChecked(SendMessageW(Control("chkCompression"), BM_GETCHECK, 0, 0) ==
                                    BST_CHECKED);
  }
  if (is("chkMip1024s")) {
    HWND box = Control("chkMip1024s");
    const bool checked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Mip1024sClicked can decide against the click, so the box is set to its result.
    addMipsTo1024s_ = Mip1024sClicked(checked, messenger_, ProcessSettings());
    SendMessageW(box, BM_SETCHECK, addMipsTo1024s_ ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

LRESULT ZelopDirWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (KeepFocus(message, wParam, GetNextDlgTabItem(hwnd_, nullptr, FALSE))) return 0;
  switch (message) {
    case WM_CREATE: {
      WindowOpened();
      // The window's passes take the 1024 rule from the box; the rest of
      // the process is told too, as long as the window is open.
      ProcessSettings().AddMipsTo1024s = addMipsTo1024s_;
      TakeDpi(0, ZelopDirControls());
      passMessenger_ = std::make_unique<PassMessenger>(hwnd_);
      HWND window = hwnd_;
      // Called from the pass's thread, so it captures the bare handle and posts: the pass does not
      // wait, and this object is not touched from there.
      session_ = std::make_unique<ZelopDirSession>(
          [window] { PostMessageW(window, kUpdatesWaiting, 0, 0); });
      controls_ = CreateControls(hwnd_, ZelopDirControls(), dpi_, font_);
      linkFont_ = LinkFont(dpi_);
      SendMessageW(Control("lblClear"), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);
      // A limit of 0 lifts the edit control's default text limit, which a long log would reach.
      SendMessageW(Control("txtOutput"), EM_SETLIMITTEXT, 0, 0);
      SendMessageW(Control("Dir1"), LB_SETITEMHEIGHT, 0, ScaleUnits(240, dpi_));
      SetText(hwnd_, ZelopDirWindowRow().caption);
      const std::string start = seams_.startFolder.empty() ? FolderOfProcess() : seams_.startFolder;
      const char letter = DriveLetterOf(start);
      FillDriveList(letter);
      SetCurrentFolder(start);
      SetDriveUsable(true);
      PlaceWindow(ZelopDirWindowRow(), false);
      return 0;
    }
    case WM_SIZE:
      // A minimized window has no client area to lay out, so the controls keep their places.
      if (wParam != SIZE_MINIMIZED) Layout(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_DPICHANGED: {
      TakeDpi(HIWORD(wParam), ZelopDirControls());
      // This loop also gives the link label the ordinary font. The old link font is thus out of
      // use when it is deleted, and the label then gets the new one.
      for (const auto& [name, control] : controls_) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
      }
      if (linkFont_ != nullptr) DeleteObject(linkFont_);
      linkFont_ = LinkFont(dpi_);
      SendMessageW(Control("lblClear"), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), TRUE);
      SendMessageW(Control("Dir1"), LB_SETITEMHEIGHT, 0, ScaleUnits(240, dpi_));
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    // Can arrive while the list is still being created and has no entry in controls_ yet, so the
    // height is worked out from dpi_ alone. It must match the LB_SETITEMHEIGHT calls.
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      measure->itemHeight = static_cast<UINT>(ScaleUnits(240, dpi_));
      return TRUE;
    }
    case WM_DRAWITEM:
      DrawDirItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == Control("lblClear")) return ColourLink(wParam);
      return Default(message, wParam, lParam);
    case WM_SETCURSOR:
      // The busy pointer comes before the link's hand. The HTCLIENT test leaves the resizing
      // pointers on the borders alone.
      if (session_ && session_->busy() && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      if (reinterpret_cast<HWND>(wParam) == Control("lblClear")) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      return Default(message, wParam, lParam);
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case kUpdatesWaiting:
      TakeUpdates();
      return 0;
    // The pass's thread is blocked in PassMessenger::Show. The answer is written into its local
    // variable, and the return lets it go on.
    case kShowBox:
      *reinterpret_cast<Answer*>(lParam) =
          messenger_.Show(*reinterpret_cast<const Message*>(wParam));
      return 0;
    case WM_CLOSE:
      // A running pass is asked about first, and the window stays open until it ends. After that
      // it is still busy while TakeUpdates shows the closing message, and a close in that time is
      // ignored.
      if (session_->running()) {
        AskToStop(true);
        return 0;
      }
      if (session_->busy()) return 0;  // its end is being shown
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // Puts back the process-wide setting that WM_CREATE took over, then shows the main window if
      // it still exists.
      ProcessSettings().AddMipsTo1024s = true;
      if (mainWindow_ != nullptr && IsWindow(mainWindow_)) ShowWindow(mainWindow_, SW_SHOW);
      WindowClosed();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

}  // namespace dideroz::win32
