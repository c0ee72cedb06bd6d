/*
 * Holds the windows as tables of rows, so that different toolkits can build the same windows from
 * them. The main window and the viewer are constants; the About box and the directory window are
 * built on first use, because their texts or places come from functions. Either kind lasts to the
 * end of the process, so the references and spans handed out stay valid. Places are in layout
 * units, which ScaleUnits and ScaleRect turn into pixels. Controls and menu entries are known by
 * name, and CommandOfMenuEntry and PlaceIn look those names up.
 */
#include "ui/window_tables.h"

#include <array>
#include <string>
#include <vector>

#include "core/ace_format.h"
#include "core/messages.h"
#include "ui/about_texts.h"

namespace dideroz {

namespace {

// At 96 dots per inch 15 units make a pixel, so 4455 by 1335 units is 297 by 89 pixels.
constexpr WindowRow kForm1{"Form1", "DiderOz", 4455, 1335, true, 990, 1890};

// Creation order is the tab order: txtSrcFile, cmdGetInputFile, cmdZelop,
// chkCompress, Command2, chkConv8to1. Command2 lies below the inner area:
// never seen, but it keeps its place in the tab order.
constexpr std::array kForm1Controls{
    ControlRow{"fraSrcFile", ControlKind::Frame, "", {120, 0, 4215, 735}},
    ControlRow{"txtSrcFile", ControlKind::TextBox, "", {120, 240, 3015, 375}, "fraSrcFile"},
    ControlRow{"cmdGetInputFile", ControlKind::Button, "&Browse...", {3240, 240, 855, 375},
               "fraSrcFile"},
    ControlRow{"cmdZelop", ControlKind::Button, "&DiderOz!", {3240, 840, 1095, 375}},
    ControlRow{"chkCompress", ControlKind::CheckBox, "&Compress output file",
               {240, 760, 2055, 255}, {}, true, false,
               "Apply ZLib compression to zelopped .ace files"},
    ControlRow{"Command2", ControlKind::Button, "Command2", {2640, 2040, 495, 255}},
    ControlRow{"chkConv8to1", ControlKind::CheckBox, "Convert 8-bit alpha to 1-bit",
               {240, 1000, 2415, 255}},
};

// Each row repeats the name and title of its menu. The entry names must stay the same as those in
// CommandOfMenuEntry, or the entry does nothing. The letter at the end is the key ShortcutText
// spells out, 'O' giving "Ctrl+O", and 0 stands for no shortcut; no letter is used twice.
constexpr std::array kForm1Menus{
    MenuRow{"mnuFile", "&File", "mnuFileLoad", "&Open", 'O'},
    MenuRow{"mnuFile", "&File", "mnuFileSep1", "-", 0},
    MenuRow{"mnuFile", "&File", "mnuFileZelop", "&Zelop", 'R'},
    MenuRow{"mnuFile", "&File", "mnuFileZelopClose", "Z&elop and Exit", 'E'},
    MenuRow{"mnuFile", "&File", "mnuFileSep2", "-", 0},
    MenuRow{"mnuFile", "&File", "mnuFileExit", "E&xit", 'X'},
    MenuRow{"mnuTools", "&Tools", "mnuToolsProcDirs", "Process &Directories...", 'D'},
    MenuRow{"mnuHelp", "&Help", "mnuHelpAbout", "&About", 0},
};

constexpr WindowRow kAbout{"frmAbout", "About DiderOz", 5730, 3555, true, 2340, 1935};

// The size comes from the design constants, as the places of the controls come from
// DesignedZelopDirLayout, so a change of design is not made here.
constexpr WindowRow kZelopDir{"frmZelopDir", "DiderOz - Process Directories",
                              kDesignInnerWidth, kDesignInnerHeight, false};

constexpr WindowRow kViewer{"ViewerForm", "Viewer []", 8715, 7605, true, 1140, 1515};

// The scrolled area first, so that the bars lie in front of it.
constexpr std::array kViewerControls{
    ControlRow{"picScroller", ControlKind::Scroller, "", {0, 0, 1575, 1215}},
    ControlRow{"picImage", ControlKind::Picture, "", {0, 0, 255, 255}, "picScroller"},
    ControlRow{"vbar", ControlKind::VScrollBar, "", {1680, 0, 255, 1335}, {}, false, false, {},
               true},
    ControlRow{"hbar", ControlKind::HScrollBar, "", {0, 1320, 1575, 255}, {}, false, false, {},
               true},
};

}  // namespace

// The match is exact, case included. Separators and unknown names give None, so a caller can pass
// any entry's name.
Form1Command CommandOfMenuEntry(std::string_view name) {
  if (name == "mnuFileLoad") return Form1Command::Open;
  if (name == "mnuFileZelop") return Form1Command::Zelop;
  if (name == "mnuFileZelopClose") return Form1Command::ZelopAndExit;
  if (name == "mnuFileExit") return Form1Command::Exit;
  if (name == "mnuToolsProcDirs") return Form1Command::ProcessDirectories;
  if (name == "mnuHelpAbout") return Form1Command::About;
  return Form1Command::None;
}

std::string_view ShortcutText(char key) {
  // Made once and kept, because the views returned point into these strings; a string made for
  // each call would be gone before its view was read.
  static const std::array<std::string, 26> texts = [] {
    std::array<std::string, 26> all;
    for (int i = 0; i < 26; ++i) all[static_cast<std::size_t>(i)] = "Ctrl+" + std::string(1, static_cast<char>('A' + i));
    return all;
  }();
  // A key of 0, as menu entries without a shortcut have, gives an empty text, and so does a
  // lower-case letter. The test also keeps the index within 0 to 25.
  if (key < 'A' || key > 'Z') return {};
  return texts[static_cast<std::size_t>(key - 'A')];
}

const WindowRow& Form1WindowRow() { return kForm1; }
std::span<const ControlRow> Form1Controls() { return kForm1Controls; }
std::span<const MenuRow> Form1Menus() { return kForm1Menus; }

const WindowRow& AboutWindowRow() { return kAbout; }

std::span<const ControlRow> AboutControls() {
  // The texts made at load; kept for the life of the process so the rows
  // can point at them.
  static const std::string title = TitleLine();
  static const std::string description = DescriptionText();
  // Must come after the two strings, since its rows refer to their characters. The notices and the
  // address are constants and need no such copy.
  static const std::vector<ControlRow> rows{
      ControlRow{"picIcon", ControlKind::Picture, "", {120, 240, 780, 780}},
      ControlRow{"lblTitle", ControlKind::Label, title, {1050, 240, 3885, 240}},
      ControlRow{"lblVersion", ControlKind::Label, RightsNotice, {1050, 480, 3885, 225}},
      ControlRow{"lblEmail", ControlKind::LinkLabel, ContactAddress, {1050, 720, 1575, 255}},
      ControlRow{"lblDescription", ControlKind::Label, description, {180, 1125, 5355, 1050}},
      ControlRow{"Line1", ControlKind::EtchedLine, "", {90, 2205, 5565, 30}},
      ControlRow{"lblDisclaimer", ControlKind::Label, TermsNotice, {255, 2385, 3870, 1065}},
      ControlRow{"cmdOK", ControlKind::DefaultButton, "OK", {4245, 2385, 1260, 345}},
      ControlRow{"cmdSysInfo", ControlKind::Button, "&System Info...", {4260, 2835, 1245, 345}},
  };
  return rows;
}

const WindowRow& ZelopDirWindowRow() { return kZelopDir; }

// The rows carry the designed places only. When the window has another layout, the place of each
// control is asked of PlaceIn by the same name.
std::span<const ControlRow> ZelopDirControls() {
  static const std::vector<ControlRow> rows = [] {
    // The layout is needed only while the rows are made: each row is given its own rectangle from
    // it.
    const ZelopDirLayout d = DesignedZelopDirLayout();
    // Dir1 is made after Text1 so that it starts in front of the cover.
    return std::vector<ControlRow>{
        ControlRow{"Drive1", ControlKind::DriveList, "", d.drive1},
        ControlRow{"Text1", ControlKind::CoverBox, "", d.text1},
        ControlRow{"Dir1", ControlKind::DirList, "", d.dir1},
        ControlRow{"Label1", ControlKind::Label, "Output Log:", d.label1},
        ControlRow{"lblClear", ControlKind::LinkLabel, "Clear", d.lblClear, {}, false, true},
        ControlRow{"txtOutput", ControlKind::LogBox, "", d.txtOutput},
        ControlRow{"chkProcessSubdirs", ControlKind::CheckBox, "Process Subdirectores",
                   d.chkProcessSubdirs},
        ControlRow{"chkCompression", ControlKind::CheckBox, "Compress output files",
                   d.chkCompression, {}, true},
        ControlRow{"chkMip1024s", ControlKind::CheckBox, "Add mips to 1024x1024s", d.chkMip1024s},
        ControlRow{"cmdScan", ControlKind::Button, "Scan", d.cmdScan},
        ControlRow{"cmdZelopDir", ControlKind::Button, "Zelop!", d.cmdZelopDir},
    };
  }();
  return rows;
}

// Covers the names of all the rows in ZelopDirControls. A control added there needs a line here
// and a member in the layout, or it gets no place when the layout changes.
std::optional<UnitRect> PlaceIn(const ZelopDirLayout& layout, std::string_view name) {
  if (name == "Drive1") return layout.drive1;
  if (name == "Dir1") return layout.dir1;
  if (name == "Text1") return layout.text1;
  if (name == "Label1") return layout.label1;
  if (name == "lblClear") return layout.lblClear;
  if (name == "txtOutput") return layout.txtOutput;
  if (name == "chkProcessSubdirs") return layout.chkProcessSubdirs;
  if (name == "chkCompression") return layout.chkCompression;
  if (name == "chkMip1024s") return layout.chkMip1024s;
  if (name == "cmdScan") return layout.cmdScan;
  if (name == "cmdZelopDir") return layout.cmdZelopDir;
  // An unknown name gives nothing rather than an empty rectangle, so the caller can tell it from a
  // real place.
  return std::nullopt;
}

const WindowRow& ViewerWindowRow() { return kViewer; }
std::span<const ControlRow> ViewerControls() { return kViewerControls; }

// There are 1440 units to an inch. The product is formed as a double, so a large measure at a high
// resolution cannot overflow an int; 375 units at 96 dots per inch are 25 pixels.
int ScaleUnits(int units, int dpi) {
  return static_cast<int>(RoundHalfEven(static_cast<double>(units) * dpi / 1440.0));
}

int UnitsFromPixels(int pixels, int dpi) {
  // The reverse of ScaleUnits, but not always exact on a round trip: 20 units at 96 dots per inch
  // become 1 pixel, and 1 pixel is 15 units. The resolution must not be 0, as it is the divisor.
  return static_cast<int>(RoundHalfEven(static_cast<double>(pixels) * 1440.0 / dpi));
}

UnitRect ScaleRect(const UnitRect& units, int dpi) {
  // Width and height are scaled by themselves, not from the far edges, so controls of equal size
  // stay equal wherever they lie. The right edge can differ by a pixel from scaling it directly:
  // left 20 and width 20 give 1 + 1 = 2 at 96 dots per inch, while 40 units give 3.
  return UnitRect{ScaleUnits(units.left, dpi), ScaleUnits(units.top, dpi),
                  ScaleUnits(units.width, dpi), ScaleUnits(units.height, dpi)};
}

}  // namespace dideroz
