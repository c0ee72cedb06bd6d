// What each window is, whatever draws it: its controls in creation order
// (which is also their tab order), with kind, caption and place in layout
// units of 1/1440 inch, and the main window's menus. A front end builds its
// controls from these rows and scales the places to the screen at one spot
// (ScaleUnits); the tests compare the built controls against the same rows.
#ifndef DIDEROZ_UI_WINDOW_TABLES_H_
#define DIDEROZ_UI_WINDOW_TABLES_H_

#include <optional>
#include <span>
#include <string_view>

#include "ui/zelop_dir_geometry.h"

namespace dideroz {

enum class ControlKind {
  Frame,        // a group frame without caption
  TextBox,      // a one-line text box
  Button,       // a command button
  DefaultButton,
  CheckBox,
  Label,
  LinkLabel,    // a label that acts on a click: blue, underlined
  DriveList,
  DirList,
  CoverBox,     // a read-only, multi-line, empty text box (Text1)
  LogBox,       // a read-only, multi-line text box with a vertical scroll bar
  Picture,
  EtchedLine,   // a separator rule
  Scroller,     // the viewer's scrolled area
  HScrollBar,
  VScrollBar,
};

struct ControlRow {
  std::string_view name;
  ControlKind kind;
  std::string_view text;   // caption or content at start, UTF-8
  UnitRect place;          // relative to `frame` when one is named
  std::string_view frame = {};  // the frame the control lies in, or none
  bool checked = false;    // check boxes only
  bool rightAligned = false;
  std::string_view toolTip = {};
  bool disabled = false;
};

// A top-level window: caption, inner size and, when it has one, its place
// on the screen (otherwise the system places it).
struct WindowRow {
  std::string_view name;
  std::string_view caption;
  int innerWidth;
  int innerHeight;
  bool placed;
  int left = 0;
  int top = 0;
};

// One entry of a menu; a caption of "-" is a separator. `key` is the
// letter that works the entry with Ctrl, or 0 for none.
struct MenuRow {
  std::string_view menu;         // the menu's own name ("mnuFile")
  std::string_view menuCaption;  // "&File"
  std::string_view name;         // "mnuFileLoad"
  std::string_view caption;      // "&Open"
  char key;                      // 'O'
};

// The command each menu entry runs.
enum class Form1Command { Open, Zelop, ZelopAndExit, Exit, ProcessDirectories, About, None };
Form1Command CommandOfMenuEntry(std::string_view name);

// "Ctrl+O" for 'O'; empty for none.
std::string_view ShortcutText(char key);

// The Open dialog's one filter: the name it shows, and the names it lists.
inline constexpr std::string_view kOpenFilterName = "Kuju Image Files (*.ace)";
inline constexpr std::string_view kOpenFilterPattern = "*.ace";

const WindowRow& Form1WindowRow();
std::span<const ControlRow> Form1Controls();
std::span<const MenuRow> Form1Menus();

const WindowRow& AboutWindowRow();
std::span<const ControlRow> AboutControls();

const WindowRow& ZelopDirWindowRow();
// The directory window's controls in creation order at the designed size;
// the places after a resize come from ZelopDirLayoutFor.
std::span<const ControlRow> ZelopDirControls();
// The place of the named control in `layout`, or nothing for a name that
// the resize rule does not know.
std::optional<UnitRect> PlaceIn(const ZelopDirLayout& layout, std::string_view name);

const WindowRow& ViewerWindowRow();
std::span<const ControlRow> ViewerControls();

// A length in layout units as pixels on a screen of `dpi` dots per inch,
// rounded half to even: 15 units make a pixel at 96.
int ScaleUnits(int units, int dpi);
// Pixels back to layout units, rounded half to even.
int UnitsFromPixels(int pixels, int dpi);
UnitRect ScaleRect(const UnitRect& units, int dpi);

}  // namespace dideroz

#endif  // DIDEROZ_UI_WINDOW_TABLES_H_
