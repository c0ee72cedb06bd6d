// The native windows under Wine on a virtual display: each window's controls
// as the system reports them (class, text, place) against the tables, the
// menus and shortcuts, the commands with their boxes through a scripted
// messenger, the passes of the directory window, the About box and the
// viewer.
#include "gui_win32/win_common.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_commands.h"
#include "core/platform.h"
#include "ui/about_texts.h"
#include "gui_win32/win_about.h"
#include "gui_win32/win_app.h"
#include "gui_win32/win_form1.h"
#include "gui_win32/win_viewer.h"
#include "gui_win32/win_zelop_dir.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "support/zelop_dir_fixtures.h"
#include "viewer/bmp_image.h"

namespace dideroz::win32 {
namespace {

using testing::AcceptedTexture;
using testing::Plant;
using testing::ScratchFolder;
using testing::ScriptedMessenger;

// System classes report mixed-case names such as "ComboBox", so the name is lowered before it is
// compared with ExpectedClass. If the call fails the buffer stays empty and the result is "",
// which matches no expected class.
std::string ClassOf(HWND control) {
  wchar_t name[64] = {};
  GetClassNameW(control, name, 64);
  std::string text = Utf8(name);
  // The cast to unsigned char is needed because tolower is undefined for a negative char, which a
  // byte above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Several kinds share one system class and differ only in style: a frame, a push button and a
// check box are each a "button". Kinds without a case of their own fall to "static", so a new kind
// with another class needs a case here or its row fails.
std::string ExpectedClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::Frame:
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
      return "button";
    case ControlKind::TextBox:
    case ControlKind::CoverBox:
    case ControlKind::LogBox:
      return "edit";
    case ControlKind::DriveList:
      return "combobox";
    case ControlKind::DirList:
      return "listbox";
    case ControlKind::Scroller:
      return "diderozscroller";
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar:
      return "scrollbar";
    default:
      return "static";
  }
}

// A control's place in its parent's inner area, in pixels.
UnitRect PlaceOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // A RECT has the layout of two POINTs, so one call with count 2 moves both corners from the
  // screen to the parent's client area. With the parent's client origin at (100, 80), a control at
  // (110, 95)-(170, 120) becomes (10, 15)-(70, 40), that is 60 wide and 25 high.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return UnitRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Every row's control: its class, text and place as the table says, at
// `dpi`; `skip` names controls whose size the picture decides.
void ExpectControlsAsTable(const NativeWindow& window, std::span<const ControlRow> rows, int dpi,
                           const std::vector<std::string>& skipSize = {}) {
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(dpi));
    HWND control = window.Control(row.name);
    // A fatal assertion leaves only this helper: the rows after a missing control go unchecked,
    // while the calling test carries on.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassOf(control), ExpectedClass(row.kind));
    // The log box and the drive list show what the program puts there at run time, so their text
    // is not held against the table.
    if (row.kind != ControlKind::LogBox && row.kind != ControlKind::DriveList) {
      EXPECT_EQ(WindowText(control), row.text);
    }
    // The table gives a framed control's place relative to its frame, while PlaceOf measures from
    // the real parent, so the frame's corner is added. One level is resolved: a frame inside
    // another frame would not be followed.
    UnitRect place = row.place;
    for (const ControlRow& frame : rows) {
      if (frame.name == row.frame && frame.kind == ControlKind::Frame) {
        place.left += frame.place.left;
        place.top += frame.place.top;
      }
    }
    // The sum is made in layout units and scaled once. At 144 dpi a unit is a tenth of a pixel, so
    // 15 + 15 units are exactly 3 pixels, whereas scaling each 15 alone would round 1.5 twice.
    const UnitRect expected = ScaleRect(place, dpi);
    const UnitRect actual = PlaceOf(control);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    // The corner has been checked by now; only the size is excused. The check-box state below is
    // skipped as well, so a check box should not be named in skipSize.
    if (std::find(skipSize.begin(), skipSize.end(), row.name) != skipSize.end()) continue;
    EXPECT_EQ(actual.width, expected.width);
    // The system sets the height of a closed combo box from its font, so the table's height cannot
    // be expected of it.
    if (row.kind != ControlKind::DriveList) {
      EXPECT_EQ(actual.height, expected.height);
    }
    if (row.kind == ControlKind::CheckBox) {
      EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED, row.checked);
    }
  }
}

// Runs the message loop as the program does until `done` holds; bounded so
// that a window that never answers fails the test instead of hanging it.
bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
  // A steady clock keeps the limit right even if the system time is changed during the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The condition is asked before anything is pumped, so one that already holds returns true
  // without touching the queue. Afterwards it is asked again each time the queue has been emptied.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A quit message left by a window that closed earlier must not end the wait, so it is
      // dropped here.
      if (msg.message == WM_QUIT) continue;
      // This has to come before TranslateMessage: a key taken as a shortcut must not also become a
      // character in the focused box.
      if (PreTranslate(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Gives the worker threads time to run instead of spinning on an empty queue.
    Sleep(1);
  }
  return true;
}

// A key pressed on a control, with Ctrl held or not, through the loop's
// own translation.
bool PressKey(HWND control, WPARAM key, bool ctrl) {
  // A message built by hand does not change the thread's key state, so Ctrl is written into that
  // state directly; 0x80 is the bit that marks a key as down. It has to be set before PreTranslate
  // looks at the key.
  BYTE state[256] = {};
  GetKeyboardState(state);
  state[VK_CONTROL] = ctrl ? 0x80 : 0;
  SetKeyboardState(state);
  MSG msg{control, WM_KEYDOWN, key, 1, GetTickCount(), {}};
  const bool handled = PreTranslate(&msg);
  // A key that no shortcut claims goes on to the control like any other. The return value tells
  // the caller which of the two ways it went.
  if (!handled) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Ctrl is released again, or later keys in the same thread would still count as Ctrl
  // combinations.
  state[VK_CONTROL] = 0;
  SetKeyboardState(state);
  PumpUntil([] { return true; });
  return handled;
}

// Shared base of the window tests. The windows are handed `options` and `messenger` and work on
// these very objects: a click on a box shows up in `options`, a message box in
// `messenger.shown()`. Both must therefore outlive the window, which is why the tests close their
// windows before they end.
class NativeWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeControls();
    // The settings are one object for the whole process and the directory window changes them, so
    // every test starts from a reset.
    ResetSettings();
  }
  RebuildOptions options;
  ScriptedMessenger messenger;
};

// The parameter is the dpi handed to the window in place of the screen's own.
class Form1Test : public NativeWindowsTest, public ::testing::WithParamInterface<int> {};

TEST_P(Form1Test, ControlsFollowTheTableScaledToTheScreen) {
  Form1Seams seams;
  seams.dpi = GetParam();
  Form1Window* window = Form1Window::Create(options, messenger, seams);
  ASSERT_NE(window, nullptr);
  ExpectControlsAsTable(*window, Form1Controls(), GetParam());
  EXPECT_EQ(WindowText(window->hwnd()), "DiderOz");
  // The inner size is compared only in the run whose dpi is also the one the system reports for
  // the window. At 96 dpi a pixel is 15 units, so 4455 x 1335 units give 297 x 89 pixels.
  if (GetParam() == WindowDpi(window->hwnd())) {
    RECT inner{};
    GetClientRect(window->hwnd(), &inner);
    EXPECT_EQ(inner.right, ScaleUnits(4455, GetParam()));
    EXPECT_EQ(inner.bottom, ScaleUnits(1335, GetParam()));
  }
  // Fixed single border: no minimise or maximise box, no sizing.
  const LONG_PTR style = GetWindowLongPtrW(window->hwnd(), GWL_STYLE);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  // Either source will do: an icon set on the window itself or the one of its class.
  EXPECT_NE(SendMessageW(window->hwnd(), WM_GETICON, ICON_BIG, 0) != 0 ||
                GetClassLongPtrW(window->hwnd(), GCLP_HICON) != 0,
            false);
  DestroyWindow(window->hwnd());
}

// 96 is a 100 % screen with 15 units to the pixel, 144 a 150 % screen with 10. The second shows
// sizes that were left in 96-dpi pixels.
INSTANTIATE_TEST_SUITE_P(Dpi, Form1Test, ::testing::Values(96, 144));

TEST_F(NativeWindowsTest, MovedToAScreenOfAnotherScaleTheWindowsKeepTheirDesign) {
  // What the system sends when a window is dragged onto a 150 % screen.
  const auto moveTo144 = [](HWND window) {
    RECT suggested{10, 20, 600, 400};
    // The message carries the new dpi in both halves of wParam and the suggested rectangle in
    // lParam, so no second screen is needed. SendMessage returns after the window has handled it,
    // so its place can be read at once.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(window, &now);
    // Only the corner must follow the suggestion; the suggested size is not checked.
    EXPECT_EQ(now.left, 10);
    EXPECT_EQ(now.top, 20);
  };
  Form1Window* main = Form1Window::Create(options, messenger);
  ASSERT_NE(main, nullptr);
  moveTo144(main->hwnd());
  ExpectControlsAsTable(*main, Form1Controls(), 144);
  DestroyWindow(main->hwnd());

  AboutWindow* box = AboutWindow::Show(messenger);
  ASSERT_NE(box, nullptr);
  moveTo144(box->hwnd());
  ExpectControlsAsTable(*box, AboutControls(), 144, {"picIcon", "Line1"});
  // The picture keeps its proportion to the screen: 48 pixels at 96 dpi become 48 x 144 / 96 = 72.
  EXPECT_EQ(PlaceOf(box->Control("picIcon")).width, 72);
  DestroyWindow(box->hwnd());
}

TEST_F(NativeWindowsTest, MainWindowTabOrderMenusAndShortcuts) {
  Form1Window* window = Form1Window::Create(options, messenger);
  ASSERT_NE(window, nullptr);
  ShowWindow(window->hwnd(), SW_SHOW);
  // The tab order, Command2 (never seen) included.
  const std::vector<std::string> order{"txtSrcFile", "cmdGetInputFile", "cmdZelop",
                                       "chkCompress", "Command2", "chkConv8to1", "txtSrcFile"};
  // The list ends with the control it began with, so its seven names make six steps and the last
  // one proves that Tab wraps round to the path box.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_EQ(GetNextDlgTabItem(window->hwnd(), window->Control(order[i]), FALSE),
              window->Control(order[i + 1]))
        << order[i];
  }
  // The menus as the table gives them, with their shortcuts shown.
  HMENU bar = GetMenu(window->hwnd());
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  // Reads by position because a separator can only be addressed that way. It has no text and comes
  // back as "", which is what the empty entries below stand for. The tab in an entry divides its
  // name from the shortcut shown at the right.
  const auto itemText = [](HMENU menu, int index) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(index), text, 128, MF_BYPOSITION);
    return Utf8(text);
  };
  EXPECT_EQ(itemText(bar, 0), "&File");
  EXPECT_EQ(itemText(bar, 1), "&Tools");
  EXPECT_EQ(itemText(bar, 2), "&Help");
  HMENU file = GetSubMenu(bar, 0);
  const std::vector<std::string> fileEntries{"&Open\tCtrl+O", "", "&Zelop\tCtrl+R",
                                             "Z&elop and Exit\tCtrl+E", "", "E&xit\tCtrl+X"};
  ASSERT_EQ(GetMenuItemCount(file), static_cast<int>(fileEntries.size()));
  for (int i = 0; i < GetMenuItemCount(file); ++i) EXPECT_EQ(itemText(file, i), fileEntries[static_cast<std::size_t>(i)]);
  EXPECT_EQ(itemText(GetSubMenu(bar, 1), 0), "Process &Directories...\tCtrl+D");
  EXPECT_EQ(itemText(GetSubMenu(bar, 2), 0), "&About");

  // Ctrl+R in the path box runs Zelop: with an empty box, its message.
  SetFocus(window->Control("txtSrcFile"));
  // True means that the loop's translation took the key, so the path box never received it.
  EXPECT_TRUE(PressKey(window->Control("txtSrcFile"), 'R', true));
  // Fatal on purpose: the next lines index the first message, which must exist.
  ASSERT_EQ(messenger.shown().size(), 1u);
  EXPECT_EQ(messenger.shown()[0].text, kNoFileText);
  EXPECT_EQ(messenger.shown()[0].icon, Icon::Exclamation);
  // R without Ctrl is the box's own letter.
  PressKey(window->Control("txtSrcFile"), 'R', false);
  EXPECT_EQ(messenger.shown().size(), 1u);
  // Ctrl+X closes the window, also from the path box.
  EXPECT_TRUE(PressKey(window->Control("txtSrcFile"), 'X', true));
  EXPECT_FALSE(IsWindow(window->hwnd()));
}

TEST_F(NativeWindowsTest, MainWindowCommandsAndTheirBoxes) {
  ScratchFolder folder;
  const std::string texture = folder.File("sign.ace");
  Plant(texture, AcceptedTexture(16, 8));
  std::vector<std::string> startFolders;
  // Captured by reference below, so changing this variable changes the next answer of the chooser:
  // a path is a chosen file, an empty optional is Cancel.
  std::optional<std::string> chooserAnswer = texture;
  Form1Seams seams;
  seams.chooseFile = [&](HWND, const std::string& start) {
    startFolders.push_back(start);
    return chooserAnswer;
  };
  std::vector<std::string> viewed;
  seams.openViewer = [&](const std::vector<std::string>& bitmaps, const std::string&) {
    viewed = bitmaps;
  };
  Form1Window* window = Form1Window::Create(options, messenger, seams);
  ASSERT_NE(window, nullptr);

  // Browse fills the path box; a Cancel leaves it, starting in its folder.
  window->Run(Form1Command::Open);
  EXPECT_EQ(WindowText(window->Control("txtSrcFile")), texture);
  chooserAnswer.reset();
  window->Run(Form1Command::Open);
  EXPECT_EQ(WindowText(window->Control("txtSrcFile")), texture);
  ASSERT_EQ(startFolders.size(), 2u);
  // The first Browse found an empty path box and so had no folder to start in; the second started
  // in the folder of the file chosen before.
  EXPECT_EQ(startFolders[0], "");
  EXPECT_EQ(startFolders[1], folder.path());

  // A missing file, then the rebuild of a real one with "Done!".
  window->SetSourcePath(folder.File("missing.ace"));
  window->Run(Form1Command::Zelop);
  window->SetSourcePath(texture);
  // The box starts checked, so one click clears it. This must come before the second Zelop run,
  // because the plain header checked further down depends on it.
  SendMessageW(window->Control("chkCompress"), BM_CLICK, 0, 0);  // unchecked: plain output
  EXPECT_FALSE(options.compress);
  window->Run(Form1Command::Zelop);
  // One box for each of the two runs, in order: the missing file, then the finished one.
  ASSERT_EQ(messenger.shown().size(), 2u);
  EXPECT_EQ(messenger.shown()[0].text, DoesNotExistText(folder.File("missing.ace")));
  EXPECT_EQ(messenger.shown()[0].icon, Icon::Critical);
  EXPECT_EQ(messenger.shown()[1].text, kDoneText);
  EXPECT_EQ(messenger.shown()[1].icon, Icon::None);
  EXPECT_TRUE(testing::StartsWith(testing::ReadBytes(texture), "SIMISA@@@@@@@@@@"));

  // The hidden viewer button, after the checks; a second view replaces
  // the bitmaps of the first.
  for (int round = 0; round < 2; ++round) {
    // Emptied first, so that the count shows what this round delivered and not what the last one
    // left. A 16-pixel texture has the sizes 16, 8, 4, 2 and 1, hence five bitmaps.
    viewed.clear();
    window->ClickCommand2();
    EXPECT_EQ(viewed.size(), 5u) << ::testing::PrintToString(messenger.Texts());  // 16 to 1
  }
  // Still the two boxes from before: neither viewer round showed a message.
  EXPECT_EQ(messenger.shown().size(), 2u);

  // Zelop and Exit closes the window once the file was replaced.
  window->Run(Form1Command::ZelopAndExit);
  EXPECT_FALSE(IsWindow(window->hwnd()));
}

// The system's filter format is pairs of strings, each ended by a null, with one more null after
// the last. The length must be given because the text holds nulls itself: 24 characters and a
// null, 5 and a null, then the closing null make 32. Built without it, the string would stop after
// the first 24.
TEST(OpenDialogTest, OneFilterForKujuImages) {
  const std::wstring filter = OpenDialogFilter();
  EXPECT_EQ(filter, std::wstring(L"Kuju Image Files (*.ace)\0*.ace\0\0", 32));
}

TEST_F(NativeWindowsTest, AboutBoxTextsLinkAndSystemInformation) {
  std::vector<std::string> opened, started;
  // Stands for the registry value and is captured by reference: empty for the first click on the
  // system information button, filled in before the second.
  std::optional<std::string> msinfo;
  AboutSeams seams;
  seams.navigate = [&](const std::string& link) { opened.push_back(link); };
  seams.startProgram = [&](const std::string& program) {
    started.push_back(program);
    return true;
  };
  // Answers for one key and reports each other key as absent. Together with `found`, which denies
  // every file, this makes the outcome independent of the machine the test runs on.
  seams.registry = [&](const std::string& key, const std::string&) {
    return key == kMsInfoKey ? msinfo : std::nullopt;
  };
  seams.found = [](const std::string&) { return false; };
  seams.dpi = 96;
  AboutWindow* box = AboutWindow::Show(messenger, seams);
  ASSERT_NE(box, nullptr);
  // One box: asking again shows the same one.
  EXPECT_EQ(AboutWindow::Show(messenger, seams), box);
  // The rule is drawn by the system at its own length.
  ExpectControlsAsTable(*box, AboutControls(), 96, {"picIcon", "Line1"});
  EXPECT_EQ(PlaceOf(box->Control("picIcon")).width, 48);
  EXPECT_EQ(WindowText(box->hwnd()), "About DiderOz");
  EXPECT_NE(GetWindowLongPtrW(box->hwnd(), GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(GetWindowLongPtrW(box->hwnd(), GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

  box->ClickEmail();
  // The whole list is compared, so a second opening of the link would fail too.
  EXPECT_EQ(opened, std::vector<std::string>{MailLink()});
  box->ClickSysInfo();  // no registry value: the unavailable message
  ASSERT_EQ(messenger.shown().size(), 1u);
  EXPECT_EQ(messenger.shown()[0].text, kSysInfoUnavailableText);
  EXPECT_EQ(messenger.shown()[0].icon, Icon::None);
  msinfo = "C:\\Tools\\msinfo32.exe";
  box->ClickSysInfo();
  // A single entry also proves that the first click, which had no registry value, started nothing.
  EXPECT_EQ(started, std::vector<std::string>{"C:\\Tools\\msinfo32.exe"});

  // Escape closes the box, whatever control has the focus.
  HWND handle = box->hwnd();
  EXPECT_TRUE(PressKey(box->Control("cmdSysInfo"), VK_ESCAPE, false));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(AboutWindow::Current(), nullptr);
}

// The directory window over a tree the test builds, with drives it makes up.
class ZelopDirTest : public NativeWindowsTest {
 protected:
  // Opens the window at 96 dpi on a folder of the test's own. `start` must not be empty, since its
  // first character is taken as the drive letter. `workers` is passed on as it is; the Escape test
  // asks for one.
  ZelopDirWindow* Open(const std::string& start, int workers = 0) {
    ZelopDirSeams seams;
    seams.startFolder = start;
    seams.workers = workers;
    seams.dpi = 96;
    const char own = static_cast<char>(std::toupper(static_cast<unsigned char>(start[0])));
    // Three made-up drives whatever the machine has: the folder's own with ample space, Q without
    // a medium and R with almost none left. The own letter comes first, so index 0 is the expected
    // choice in the drive list.
    seams.drives = [own](char) {
      return std::vector<DriveState>{{own, true, 1 << 20}, {'Q', false, 0}, {'R', true, 8}};
    };
    return ZelopDirWindow::Open(nullptr, options, messenger, seams);
  }
  static bool Enabled(ZelopDirWindow* window, const char* name) {
    return IsWindowEnabled(window->Control(name)) != FALSE;
  }
};

// Runs the table check at each dpi of the suite. It fills in its own seams because Open fixes the
// dpi at 96.
class ZelopDirDpiTest : public ZelopDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(ZelopDirDpiTest, ControlsFollowTheTableScaledToTheScreen) {
  ScratchFolder root;
  ZelopDirSeams seams;
  seams.startFolder = root.path();
  seams.dpi = GetParam();
  ZelopDirWindow* window = ZelopDirWindow::Open(nullptr, options, messenger, seams);
  ASSERT_NE(window, nullptr);
  RECT inner{};
  GetClientRect(window->hwnd(), &inner);
  // 7560 x 3825 units are 504 x 255 pixels at 96 dpi; at 144 dpi the width becomes 756.
  EXPECT_EQ(inner.right, ScaleUnits(7560, GetParam()));
  EXPECT_EQ(inner.bottom, ScaleUnits(3825, GetParam()));
  ExpectControlsAsTable(*window, ZelopDirControls(), GetParam());
  DestroyWindow(window->hwnd());
}

INSTANTIATE_TEST_SUITE_P(Dpi, ZelopDirDpiTest, ::testing::Values(96, 144));

TEST_F(ZelopDirTest, TheToolsMenuHidesTheMainWindowUntilTheDirectoryWindowCloses) {
  Form1Window* main = Form1Window::Create(options, messenger);
  ASSERT_NE(main, nullptr);
  ShowWindow(main->hwnd(), SW_SHOW);
  // The window is opened by the menu command itself, so the test gets no pointer to it and has to
  // look it up by its class.
  main->Run(Form1Command::ProcessDirectories);
  // This process's own: the tests run side by side on one desktop.
  HWND directory = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) {
        // Returning TRUE goes on to the next window, FALSE ends the search with the match stored.
        // The lambda must stay without captures to convert to the system's callback type, so the
        // result travels through the LPARAM.
        if (ClassOf(window) != "diderozzelopdir") return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&directory));
  ASSERT_NE(directory, nullptr);
  EXPECT_FALSE(IsWindowVisible(main->hwnd()));
  // The setting is false while the directory window is open and true again once it has closed;
  // both ends are checked here.
  EXPECT_FALSE(ProcessSettings().AddMipsTo1024s);
  // Sent rather than posted, so the window is gone and the main window back by the next line, with
  // no loop run in between.
  SendMessageW(directory, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(directory));
  EXPECT_TRUE(IsWindowVisible(main->hwnd()));
  EXPECT_TRUE(ProcessSettings().AddMipsTo1024s);
  DestroyWindow(main->hwnd());
}

TEST_F(ZelopDirTest, ControlsResizeAndTheDriveCheck) {
  ScratchFolder root;
  ZelopDirWindow* window = Open(root.path());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(ProcessSettings().AddMipsTo1024s);
  EXPECT_EQ(WindowText(window->hwnd()), "DiderOz - Process Directories");
  RECT inner{};
  GetClientRect(window->hwnd(), &inner);
  ASSERT_EQ(inner.right, ScaleUnits(7560, 96));
  ExpectControlsAsTable(*window, ZelopDirControls(), 96);
  // The drive list: the letters, the chosen one the start folder's.
  HWND drives = window->Control("Drive1");
  EXPECT_EQ(SendMessageW(drives, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(drives, CB_GETCURSEL, 0, 0), 0);

  // A larger window moves the controls by the resize rule.
  const SIZE outer = OuterSize(static_cast<DWORD>(GetWindowLongPtrW(window->hwnd(), GWL_STYLE)),
                               static_cast<DWORD>(GetWindowLongPtrW(window->hwnd(), GWL_EXSTYLE)),
                               false, 900, 500, 96);
  // SetWindowPos takes the outer size, hence the OuterSize call, which adds the borders and
  // caption to the wanted inner 900 x 500 pixels.
  SetWindowPos(window->hwnd(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER);
  // The resize rule works in layout units: 900 x 500 pixels at 15 units each are 13500 x 7500.
  const ZelopDirLayout layout = ZelopDirLayoutFor(900 * 15, 500 * 15);
  for (const char* name : {"txtOutput", "cmdScan", "cmdZelopDir", "Dir1", "lblClear"}) {
    EXPECT_EQ(PlaceOf(window->Control(name)), ScaleRect(*PlaceIn(layout, name), 96)) << name;
  }

  // A drive without a medium, then a full one: the pass controls go and the
  // cover hides the folder list; a usable drive brings them back.
  for (const char letter : {'Q', 'R'}) {
    window->ChooseDrive(letter);
    for (const std::string_view name : DriveDependentControls()) {
      EXPECT_FALSE(Enabled(window, std::string(name).c_str())) << name << " on " << letter;
    }
    // These two must stay usable: without the drive list the user could not get away from the
    // unusable drive.
    EXPECT_TRUE(Enabled(window, "Drive1"));
    EXPECT_TRUE(Enabled(window, "lblClear"));
    EXPECT_FALSE(IsWindowVisible(window->Control("Dir1")));
  }
  window->ChooseDrive(static_cast<char>(std::toupper(static_cast<unsigned char>(root.path()[0]))));
  EXPECT_TRUE(Enabled(window, "cmdScan"));
  EXPECT_TRUE(IsWindowVisible(window->Control("Dir1")));

  DestroyWindow(window->hwnd());
  EXPECT_TRUE(ProcessSettings().AddMipsTo1024s);
}

TEST_F(ZelopDirTest, TheDirectoryListChainsFromTheRoot) {
  // The folders are made with "b" first while "A" is expected first, so the order of creation must
  // not show in the list.
  ScratchFolder root;
  testing::MakeFolder(root.File("b"));
  testing::MakeFolder(root.File("A"));
  ZelopDirWindow* window = Open(root.path());
  ASSERT_NE(window, nullptr);
  HWND list = window->Control("Dir1");
  FolderList expected([](const std::string&) { return std::vector<std::string>{"A", "b"}; });
  expected.Show(DriveRootOf(root.path()), root.path());
  const std::vector<FolderRow>& items = expected.rows();
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // LB_GETTEXTLEN does not count the closing null, but LB_GETTEXT writes it. It lands on the
    // string's own terminator, so no extra character is needed.
    std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    EXPECT_EQ(Utf8FromWide(text), items[i].name) << i;
  }
  const LRESULT current = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // The two subfolders are the last rows, so the current folder is third from the end. With rows
  // for the root, one parent, the folder, "A" and "b" that is index 5 - 3 = 2.
  EXPECT_EQ(current, static_cast<LRESULT>(items.size() - 3));
  // A double click on a subfolder makes it the current folder.
  SendMessageW(list, LB_SETCURSEL, items.size() - 1, 0);
  // LB_SETCURSEL only moves the selection and notifies nobody, so the double click is reported to
  // the parent by hand in the form a list box uses. The selection must be set first, as the
  // notification does not name a row.
  SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_DBLCLK),
               reinterpret_cast<LPARAM>(list));
  EXPECT_EQ(window->currentFolder(), root.File("b"));
  DestroyWindow(window->hwnd());
}

TEST_F(ZelopDirTest, ScanAndRebuildLogAsTheDirectPassDoes) {
  // Two equal trees, because a rebuild rewrites its files: the window works on one, the direct
  // pass on the other, and both start from the same bytes. Each holds good textures, one with an
  // upper-case extension, three bytes that are no texture, and an empty folder.
  ScratchFolder here, twin;
  for (const ScratchFolder* tree : {&here, &twin}) {
    Plant(tree->File("a.ace"), AcceptedTexture(16, 0));
    Plant(tree->File("sub\\b.ACE"), AcceptedTexture(8, 8));
    Plant(tree->File("sub\\c.ace"), std::vector<std::uint8_t>{1, 2, 3});
    testing::MakeFolder(tree->File("empty"));
  }
  ZelopDirWindow* window = Open(here.path());
  ASSERT_NE(window, nullptr);
  // Each click flips its box: the subfolders are switched on and compression is switched off. The
  // settings and options given to the direct pass below have to match.
  SendMessageW(window->Control("chkProcessSubdirs"), BM_CLICK, 0, 0);
  SendMessageW(window->Control("chkCompression"), BM_CLICK, 0, 0);
  SendMessageW(window->Control("cmdScan"), BM_CLICK, 0, 0);
  // The pass goes on after the click returns, and the loop has to run for it to finish, so the log
  // is read only when the session is no longer busy.
  ASSERT_TRUE(PumpUntil([&] { return !window->session().busy(); }));
  const PassSettings settings{true, false, 0};
  std::string expected = testing::ScanLog(here.path(), settings);
  EXPECT_EQ(window->session().log().Text(), expected);
  EXPECT_EQ(WindowText(window->Control("txtOutput")), expected);
  EXPECT_EQ(WindowText(window->hwnd()), "DiderOz - Process Directories");
  // The compression box was copied into the shared options.
  EXPECT_FALSE(options.compress);

  SendMessageW(window->Control("cmdZelopDir"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !window->session().busy(); }));
  // A messenger of its own, so that a box from the direct pass cannot be counted as one from the
  // window.
  ScriptedMessenger direct;
  testing::PassRecorder recorder;
  recorder.options.compress = false;
  DirectoryPass(settings, direct, recorder.Hooks()).Zelop(twin.path());
  std::string zelopped = recorder.log;
  // Puts the window's folder in place of the twin's, so that the two logs can be compared. Each
  // search resumes behind the path just inserted, so inserted text is never searched again and the
  // loop ends even if one path contained the other.
  for (std::size_t at = zelopped.find(twin.path()); at != std::string::npos;
       at = zelopped.find(twin.path(), at + here.path().size())) {
    zelopped.replace(at, twin.path().size(), here.path());
  }
  // The scan's text stays in front: the second pass adds to the log and does not start a new one.
  expected += zelopped;
  EXPECT_EQ(window->session().log().Text(), expected);
  EXPECT_EQ(WindowText(window->Control("txtOutput")), expected);
  EXPECT_TRUE(messenger.shown().empty());  // short logs: no count box

  // "Clear" empties the log.
  SendMessageW(window->hwnd(), WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(window->Control("lblClear")), STN_CLICKED),
               reinterpret_cast<LPARAM>(window->Control("lblClear")));
  EXPECT_EQ(WindowText(window->Control("txtOutput")), "");
  DestroyWindow(window->hwnd());
}

TEST_F(ZelopDirTest, EscapeAsksAndStopsARunningPass) {
  ScratchFolder root;
  // Eighty textures and a single worker give the pass enough work to be still running when Escape
  // arrives; with a few small files it could finish first and no question would appear.
  for (int i = 0; i < 80; ++i) {
    std::string name = std::to_string(i);
    name += ".ace";
    Plant(root.File(name), AcceptedTexture(128, 8));
  }
  ZelopDirWindow* window = Open(root.path(), 1);
  ASSERT_NE(window, nullptr);
  window->RunPass(true);
  ASSERT_TRUE(window->session().running());
  EXPECT_TRUE(PressKey(window->Control("Dir1"), VK_ESCAPE, false));
  // Escape asks for the stop; the pass has ended only when the session is no longer busy, and the
  // closing log line is looked for after that.
  ASSERT_TRUE(PumpUntil([&] { return !window->session().busy(); }));
  ASSERT_FALSE(messenger.shown().empty());
  EXPECT_EQ(messenger.shown()[0].text, kStopPassQuestion);
  EXPECT_EQ(messenger.shown()[0].buttons, Buttons::YesNo);
  EXPECT_NE(window->session().log().Text().find("Pass stopped after "), std::string::npos);
  DestroyWindow(window->hwnd());
}

TEST_F(ZelopDirTest, TheOneThousandTwentyFourBoxAsks) {
  ScratchFolder root;
  ZelopDirWindow* window = Open(root.path());
  ASSERT_NE(window, nullptr);
  // Assigned in place: the window was opened with this object, so the new answers reach it without
  // opening it again. They are used in order, No for the first click and Yes for the second.
  messenger = ScriptedMessenger({Answer::No, Answer::Yes});
  HWND box = window->Control("chkMip1024s");
  SendMessageW(box, BM_CLICK, 0, 0);
  // After No the click is taken back: neither the box nor the setting may change. After Yes both
  // change together.
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_FALSE(ProcessSettings().AddMipsTo1024s);
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(ProcessSettings().AddMipsTo1024s);
  // Both attempts to check the box asked; the earlier No was not remembered.
  ASSERT_EQ(messenger.shown().size(), 2u);
  EXPECT_EQ(messenger.shown()[0].text, kMip1024sWarning);
  EXPECT_EQ(messenger.shown()[0].icon, Icon::Information);
  DestroyWindow(window->hwnd());
}

TEST_F(NativeWindowsTest, ViewerRowAndSixteenBitScrollRanges) {
  ScratchFolder folder;
  std::vector<std::string> bitmaps;
  BMPImage picture;
  picture.SetWidth(256);
  picture.SetHeight(256);
  // Nine pictures of 256 pixels with a pixel before, between and after them make a row of 9 x 256
  // + 10 = 2314 pixels.
  for (int i = 0; i < 9; ++i) {
    bitmaps.push_back(folder.File("gbx" + std::to_string(i) + ".bmp"));
    picture.WriteFile(bitmaps.back());
  }
  ViewerWindow* viewer = ViewerWindow::Create();  // the screen's own scale
  ASSERT_NE(viewer, nullptr);
  // Fatal because the numbers below are worked out for 15 units to the pixel and would mean
  // nothing at another scale.
  ASSERT_EQ(viewer->dpi(), 96) << "a fresh Wine prefix's screen";
  ExpectControlsAsTable(*viewer, ViewerControls(), 96);
  EXPECT_EQ(WindowText(viewer->hwnd()), "Viewer []");
  viewer->SetFile(bitmaps, "C:\\x.ace");
  ShowWindow(viewer->hwnd(), SW_SHOW);
  EXPECT_EQ(WindowText(viewer->hwnd()), "Glimmerbox - C:\\x.ace");
  // In units: 9 x 256 x 15 for the pictures plus 10 x 15 for the gaps is 34710. The height is 256
  // x 15 plus two gaps, 3870.
  EXPECT_EQ(viewer->contentWidth(), 34710);
  EXPECT_EQ(viewer->contentHeight(), 3870);
  ASSERT_EQ(viewer->pictures().size(), 9u);
  EXPECT_EQ(PlaceOf(viewer->pictures()[1]), (UnitRect{1 + 256 + 1, 1, 256, 256}));

  // The row is wider than the window: the bar scrolls, within 16 bits.
  HWND hbar = viewer->Control("hbar");
  EXPECT_TRUE(IsWindowEnabled(hbar));
  EXPECT_FALSE(IsWindowEnabled(viewer->Control("vbar")));
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE;
  GetScrollInfo(hbar, SB_CTL, &info);
  EXPECT_EQ(info.nMin, 0);
  EXPECT_GT(info.nMax, 0);
  // The row's 34710 units are more than a signed 16-bit number holds, so the content width cannot
  // serve as the bar's range as it is.
  EXPECT_LE(info.nMax, 32767);
  // The far end shows the row's right end at the window's right edge.
  SendMessageW(viewer->hwnd(), WM_HSCROLL, SB_RIGHT, reinterpret_cast<LPARAM>(hbar));
  RECT inner{};
  GetClientRect(viewer->hwnd(), &inner);
  const UnitRect scroller = PlaceOf(viewer->Control("picScroller"));
  // The right edge lies one bar thickness inside the window: the place of the vertical bar stays
  // reserved although that bar is disabled here.
  EXPECT_EQ(scroller.left + scroller.width, inner.right - ScaleUnits(kScrollBarThickness, 96));

  // On a screen of 144 dots per inch the same pictures are 2/3 as long in
  // layout units: 9 x 2560 + 10 x 15.
  RECT suggested{0, 0, 900, 700};
  SendMessageW(viewer->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(viewer->contentWidth(), 9 * 2560 + 150);
  EXPECT_EQ(viewer->contentHeight(), 2560 + 30);
  // 2590 units at 10 to the pixel are 259 pixels, one more than the 258 at 96 dpi: the picture
  // keeps its 256 pixels and only the gaps grow.
  EXPECT_EQ(PlaceOf(viewer->pictures()[1]).left, ScaleUnits(15 + 2560 + 15, 144));

  // A missing second bitmap: the invalid-image state.
  viewer->SetFile({bitmaps[0], folder.File("none.bmp")}, "");
  EXPECT_EQ(WindowText(viewer->hwnd()), "Glimmerbox - invalid image");
  EXPECT_FALSE(IsWindowEnabled(hbar));
  // The bar stood at its far end before, so this shows that the refused set also sends it back to
  // the start.
  EXPECT_EQ(GetScrollPos(hbar, SB_CTL), 0);
  // An empty list ends in the same state as a missing file.
  viewer->SetFile({}, "");
  EXPECT_EQ(WindowText(viewer->hwnd()), "Glimmerbox - invalid image");
  DestroyWindow(viewer->hwnd());
}

}  // namespace
}  // namespace dideroz::win32
