// The main window and the About box on Qt's offscreen platform, with a
// scripted messenger in place of the message boxes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "ui/about_texts.h"
#include "gui/fit_font.h"
#include "gui/form1.h"
#include "gui/frm_zelop_dir.h"
#include "gui/frm_about.h"
#include "gui/interactive_start.h"
#include "gui/qt_messenger.h"
#include "core/settings.h"
#include "support/test_support.h"
#include "support/texture_files.h"

namespace dideroz::testing {
namespace {

namespace fs = std::filesystem;

// Widgets need a live QApplication, and a process may hold just one, so the tests share this one.
// googletest calls SetUp before the first test and TearDown after the last, which ends the
// application before static objects are destroyed.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps a reference to argc and goes on using argv, so both must outlive it;
    // static storage sees to that.
    static int argc = 1;
    static char name[] = "main_window_test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

// googletest takes ownership of the environment, hence the plain new. The constant is there to
// make the registration run during static initialisation, before the tests start.
const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Sets an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied into a string before the call below, since setenv may invalidate what getenv
    // returned.
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was absent before is removed again, not left empty: programs can tell the two
  // apart.
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive this object; the tests pass string literals.
  const char* name_;
  // Without a value when the variable was not set.
  std::optional<std::string> saved_;
};

// Gives a test its own scratch folder, options, scripted messenger and main window. The window is
// built hidden, so a test that needs focus or key events calls ShowActive first.
class MainWindowTest : public ::testing::Test {
 protected:
  // The members, form_ among them, are already built when this body runs.
  MainWindowTest() { ResetSettings(); }

  // Searches the window's children at all depths by object name. A missing control is recorded as
  // a failure and comes back null; ASSERT is no choice here, as it needs a function returning
  // void.
  template <typename T>
  T* Find(const char* name) const {
    T* found = form_->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLineEdit* PathBox() const { return Find<QLineEdit>("txtSrcFile"); }
  QAction* Action(const char* name) const { return Find<QAction>(name); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }

  // Focus and shortcuts work only in an active window, so this waits for activation. A failed
  // ASSERT leaves just this helper; the calling test goes on.
  void ShowActive() {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  ScratchFolder folder_;
  RebuildOptions options_;
  ScriptedMessenger messenger_;
  std::vector<std::string> viewed_;
  // Declared last because it uses the members above: it is built after them and destroyed before
  // them. It works on options_ and messenger_ themselves, so tests may change either later and the
  // window sees it. The first hook, for the directory window, is left empty; the second records
  // the paths handed to the viewer.
  std::unique_ptr<Form1> form_ = std::make_unique<Form1>(
      options_, messenger_,
      Form1Hooks{nullptr, [this](const std::string& path) { viewed_.push_back(path); }});
};

// ---------------------------------------------------------------------------
// What the window looks like.

struct ControlRow {
  const char* name;
  const char* className;
  // The object name of the direct parent, whose top left corner the rectangle below is measured
  // from.
  const char* parent;
  // A button's text, a group's title or an edit's content, depending on the class.
  QString text;
  QRect pixels;  // left, top, width, height
  // Without a value for controls whose check state is not looked at.
  std::optional<bool> checked;
};

TEST_F(MainWindowTest, ControlsCaptionsPlacesAndInitialState) {
  const std::vector<ControlRow> rows = {
      {"fraSrcFile", "QGroupBox", "innerArea", "", {8, 0, 281, 49}, std::nullopt},
      {"txtSrcFile", "QLineEdit", "fraSrcFile", "", {8, 16, 201, 25}, std::nullopt},
      {"cmdGetInputFile", "QPushButton", "fraSrcFile", "&Browse...", {216, 16, 57, 25}, std::nullopt},
      {"cmdZelop", "QPushButton", "innerArea", "&DiderOz!", {216, 56, 73, 25}, std::nullopt},
      {"chkCompress", "QCheckBox", "innerArea", "&Compress output file", {16, 51, 137, 17}, true},
      {"chkConv8to1", "QCheckBox", "innerArea", "Convert 8-bit alpha to 1-bit", {16, 67, 161, 17}, false},
      {"Command2", "QPushButton", "innerArea", "Command2", {176, 136, 33, 17}, std::nullopt},
  };
  form_->show();
  for (const ControlRow& row : rows) {
    QWidget* widget = Find<QWidget>(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), row.className) << row.name;
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(row.parent)) << row.name;
    EXPECT_EQ(widget->geometry(), row.pixels) << row.name;
    EXPECT_TRUE(widget->isEnabled()) << row.name;
    // The class decides where the text is read from. Push buttons and check boxes are both
    // QAbstractButton, so one branch serves them; "fraSrcFile" falls through to its title and
    // "txtSrcFile" to its content.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), row.text) << row.name;
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      EXPECT_EQ(box->title(), row.text) << row.name;
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      EXPECT_EQ(edit->text(), row.text) << row.name;
    }
    if (row.checked) {
      EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->isChecked(), *row.checked) << row.name;
    }
  }
  EXPECT_EQ(Find<QCheckBox>("chkCompress")->toolTip(),
            QStringLiteral("Apply ZLib compression to zelopped .ace files"));
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("DiderOz"));
  QWidget* inner = Find<QWidget>("innerArea");
  // The rightmost controls end at 8 + 281 = 289 and 216 + 73 = 289, which leaves 8 pixels to the
  // right, as there are on the left of the group.
  EXPECT_EQ(inner->size(), QSize(297, 89));
  EXPECT_EQ(form_->pos(), QPoint(66, 126));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize()) << "not resizable";
  EXPECT_FALSE(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
  // Command2 lies wholly below the inner area: there but never seen.
  EXPECT_GE(Button("Command2")->geometry().top(), inner->height());
}

// An empty text stands for a separator: the test expects isSeparator exactly where the text is
// empty.
struct MenuEntryRow {
  const char* name;
  QString text;
  QKeySequence shortcut;
};

TEST_F(MainWindowTest, MenusEntriesAndShortcuts) {
  const std::vector<std::pair<QString, std::vector<MenuEntryRow>>> menus = {
      {"&File",
       {{"mnuFileLoad", "&Open", QKeySequence("Ctrl+O")},
        {"mnuFileSep1", "", QKeySequence()},
        {"mnuFileZelop", "&Zelop", QKeySequence("Ctrl+R")},
        {"mnuFileZelopClose", "Z&elop and Exit", QKeySequence("Ctrl+E")},
        {"mnuFileSep2", "", QKeySequence()},
        {"mnuFileExit", "E&xit", QKeySequence("Ctrl+X")}}},
      {"&Tools", {{"mnuToolsProcDirs", "Process &Directories...", QKeySequence("Ctrl+D")}}},
      {"&Help", {{"mnuHelpAbout", "&About", QKeySequence()}}},
  };
  const QList<QAction*> bar = form_->menuBar()->actions();
  // The sizes are asserted, not merely expected, because the loops below index the window's lists
  // by the table's positions. Separators count as entries: the File menu has six, two of them
  // separators.
  ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
  for (std::size_t m = 0; m < menus.size(); ++m) {
    QAction* menuAction = bar[static_cast<qsizetype>(m)];
    EXPECT_EQ(menuAction->text(), menus[m].first);
    const QList<QAction*> entries = menuAction->menu()->actions();
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(menus[m].second.size())) << m;
    for (std::size_t e = 0; e < menus[m].second.size(); ++e) {
      const MenuEntryRow& row = menus[m].second[e];
      const QAction* entry = entries[static_cast<qsizetype>(e)];
      EXPECT_EQ(entry->objectName(), QString::fromUtf8(row.name));
      EXPECT_EQ(entry->text(), row.text) << row.name;
      EXPECT_EQ(entry->shortcut(), row.shortcut) << row.name;
      EXPECT_EQ(entry->isSeparator(), row.text.isEmpty()) << row.name;
    }
  }
}

// Starts in the path box and presses Tab six times, so the last step must return to the path box
// and close the circle. Command2 takes its turn although it cannot be seen, since it is still
// shown and enabled as far as Qt is concerned.
TEST_F(MainWindowTest, TabOrderGoesThroughTheHiddenCommand2) {
  ShowActive();
  PathBox()->setFocus();
  const std::vector<QString> order = {"cmdGetInputFile", "cmdZelop", "chkCompress",
                                      "Command2", "chkConv8to1", "txtSrcFile"};
  for (const QString& expected : order) {
    // The key goes to whatever holds the focus now, so each step starts where the one before it
    // ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), expected);
  }
}

TEST_F(MainWindowTest, CtrlXClosesTheWindowEvenFromThePathBox) {
  ShowActive();
  PathBox()->setText(QStringLiteral("typed"));
  // With everything selected a cut would empty the box, so the unchanged text at the end tells the
  // window's shortcut from the edit's own Ctrl+X.
  PathBox()->selectAll();
  PathBox()->setFocus();
  QTest::keyClick(PathBox(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(PathBox()->text(), QStringLiteral("typed")) << "the shortcut is not a cut";
}

// ---------------------------------------------------------------------------
// The commands and their messages.

enum class Trigger { ZelopButton, ZelopMenu, ZelopShortcut, ZelopAndExit, Command2 };

// One run of a command: what is planted on disk, what is typed, how the command is given, and what
// must be seen afterwards. The two last fields have defaults, so a row names them only when it
// needs an answer or expects the viewer.
struct CommandRow {
  const char* name;
  Trigger trigger;
  // Texture::None plants no file, so the path leads nowhere and there are no bytes to compare.
  Texture texture;
  std::string pathText;  // "{file}" stands for the texture's path
  // The messages in the order they must appear, with "{file}" replaced here as well. An empty list
  // means that the command must stay silent.
  std::vector<std::pair<std::string, Icon>> shown;
  bool staysOpen;
  // When false, the file must keep its bytes exactly.
  bool rebuilt;
  // The answers the messenger gives to the prompts.
  std::deque<Answer> script = {};
  // Whether the viewer hook must be called, once and with the texture's path.
  bool viewed = false;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const CommandRow& row, std::ostream* out) { *out << row.name; }

// The rows expect this wording from the Zelop button and from Command2, and the shorter one below
// from "Zelop and Exit". The texts are compared exactly, so the two must not be merged.
const std::string kLongRefusal =
    "This file cannot be processed. DiderOz can only process 24-bit, no alpha, 24-bit, 1-bit "
    "alpha (trans), and 32-bit (8-bit alpha) Kuju .ace image file formats.";
const std::string kShortRefusal =
    "This file cannot be processed. DiderOz can only process uncompressed 24-bit (no alpha) and "
    "32-bit (8-bit alpha) Kuju .ACE formats.";
const std::pair<std::string, Icon> kNoFile{"You must specify a file", Icon::Exclamation};
const std::pair<std::string, Icon> kMissing{
    "The file \"{file}\" does not exist.  Please check the filename.", Icon::Critical};
const std::pair<std::string, Icon> kDone{"Done!", Icon::None};
const std::pair<std::string, Icon> kPrompt{"This file is marked as read-only.  Zelop anyway?",
                                           Icon::None};

// Takes WithParamInterface, not TestWithParam: the latter would bring in a second ::testing::Test
// beside the one from MainWindowTest.
class CommandTable : public MainWindowTest, public ::testing::WithParamInterface<CommandRow> {
 protected:
  // The buttons and menu entries are triggered directly. The shortcut goes in as a key event to
  // the path box, so it also shows that the edit does not swallow Ctrl+R, and it needs the window
  // to be active.
  void Run(Trigger trigger) {
    switch (trigger) {
      case Trigger::ZelopButton:
        Button("cmdZelop")->click();
        break;
      case Trigger::ZelopMenu:
        Action("mnuFileZelop")->trigger();
        break;
      case Trigger::ZelopShortcut:
        QTest::keyClick(PathBox(), Qt::Key_R, Qt::ControlModifier);
        break;
      case Trigger::ZelopAndExit:
        Action("mnuFileZelopClose")->trigger();
        break;
      case Trigger::Command2:
        Button("Command2")->click();
        break;
    }
  }
};

TEST_P(CommandTable, ChecksMessagesAndResult) {
  const CommandRow& row = GetParam();
  const std::string path = folder_.File("tex.ace");
  MakeTexture(path, row.texture);
  const std::vector<std::uint8_t> before =
      row.texture == Texture::None ? std::vector<std::uint8_t>{} : ReadBytes(path);
  // Assigned into the same object, which the window already refers to, so the new script takes
  // effect without building the window again.
  messenger_ = ScriptedMessenger(row.script);
  ShowActive();
  PathBox()->setText(QString::fromStdString(WithPath(row.pathText, path)));
  PathBox()->setFocus();

  Run(row.trigger);

  // The count is asserted first because the loop indexes the shown messages by the row's
  // positions; on a mismatch the texts that did appear are printed.
  ASSERT_EQ(messenger_.shown().size(), row.shown.size()) << ::testing::PrintToString(messenger_.Texts());
  for (std::size_t i = 0; i < row.shown.size(); ++i) {
    EXPECT_EQ(messenger_.shown()[i].text, WithPath(row.shown[i].first, path)) << i;
    EXPECT_EQ(messenger_.shown()[i].icon, row.shown[i].second) << i;
  }
  EXPECT_EQ(form_->isVisible(), row.staysOpen);
  // Compares the whole list, so a viewer opened twice, with another path or by a command that
  // should not open it fails here.
  EXPECT_EQ(viewed_, row.viewed ? std::vector<std::string>{path} : std::vector<std::string>{});
  if (row.texture != Texture::None) {
    const std::vector<std::uint8_t> after = ReadBytes(path);
    if (row.rebuilt) {
      // The compressed header is expected because the rows leave "Compress output file" at its
      // initial state, which is on.
      ASSERT_TRUE(StartsWith(after, "SIMISA@F"));
      // Unpacked before comparing, so the check is on the texture and not on how it was
      // compressed. The false matches the alpha check box, which starts unchecked.
      EXPECT_TRUE(SamePlainTexture(Uncontainerize(after), ExpectedPlain(row.texture, false)));
      // Matters for the read-only texture: after a Yes the mark is cleared and does not come back
      // with the rebuilt file.
      EXPECT_TRUE(OwnerMayWrite(path));
    } else {
      // Covers refused textures, a No at the prompt, paths that name another file or none, and the
      // viewer, which must not write.
      EXPECT_EQ(after, before);
    }
  }
}

// The function at the end turns a row's name into part of the test's name, so names must be unique
// and made of letters, digits and underscores. The viewer row writes an empty script out, since
// "viewed" comes after it.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    ::testing::Values(
        CommandRow{"ZelopEmptyPath", Trigger::ZelopButton, Texture::Colour, "", {kNoFile}, true, false},
        CommandRow{"ZelopBlanksAreNotEmpty", Trigger::ZelopButton, Texture::Colour, "   ",
                   {{"The file \"   \" does not exist.  Please check the filename.", Icon::Critical}},
                   true, false},
        CommandRow{"ZelopMissingFile", Trigger::ZelopButton, Texture::None, "{file}", {kMissing}, true,
                   false},
        CommandRow{"ZelopRefusedFile", Trigger::ZelopButton, Texture::Dxt1, "{file}",
                   {{kLongRefusal, Icon::Critical}}, true, false},
        CommandRow{"ZelopSupportedFile", Trigger::ZelopButton, Texture::Colour, "{file}", {kDone}, true,
                   true},
        CommandRow{"ZelopFromTheMenu", Trigger::ZelopMenu, Texture::Mask, "{file}", {kDone}, true, true},
        CommandRow{"ZelopByCtrlR", Trigger::ZelopShortcut, Texture::Alpha, "{file}", {kDone}, true, true},
        CommandRow{"ZelopReadOnlyYes", Trigger::ZelopButton, Texture::ReadOnly, "{file}",
                   {kPrompt, kDone}, true, true, {Answer::Yes}},
        CommandRow{"ZelopReadOnlyNoSaysNothingMore", Trigger::ZelopButton, Texture::ReadOnly, "{file}",
                   {kPrompt}, true, false, {Answer::No}},
        CommandRow{"ZelopAndExitEmptyPath", Trigger::ZelopAndExit, Texture::Colour, "", {kNoFile}, true,
                   false},
        CommandRow{"ZelopAndExitMissingFile", Trigger::ZelopAndExit, Texture::None, "{file}", {kMissing},
                   true, false},
        CommandRow{"ZelopAndExitRefusedKeepsTheWindow", Trigger::ZelopAndExit, Texture::Dxt1, "{file}",
                   {{kShortRefusal, Icon::Critical}}, true, false},
        CommandRow{"ZelopAndExitClosesWithoutDone", Trigger::ZelopAndExit, Texture::ColourCompressed,
                   "{file}", {}, false, true},
        CommandRow{"Command2EmptyPath", Trigger::Command2, Texture::Colour, "", {kNoFile}, true, false},
        CommandRow{"Command2MissingFile", Trigger::Command2, Texture::None, "{file}", {kMissing}, true,
                   false},
        CommandRow{"Command2RefusedFile", Trigger::Command2, Texture::Dxt1, "{file}",
                   {{kLongRefusal, Icon::Critical}}, true, false},
        CommandRow{"Command2ShowsTheViewer", Trigger::Command2, Texture::Colour, "{file}", {}, true, false,
                   {}, true}),
    [](const ::testing::TestParamInfo<CommandRow>& row) { return std::string(row.param.name); });

TEST_F(MainWindowTest, AFailedRebuildIsNeverDoneAndKeepsTheWindowOpen) {
  const std::string path = folder_.File("tex.ace");
  MakeTexture(path, Texture::Colour);
  const std::vector<std::uint8_t> before = ReadBytes(path);
  ShowActive();
  PathBox()->setText(QString::fromStdString(path));
  // Compression is turned off so that the output cannot shrink below the limit of half the
  // original size and succeed after all.
  options_.compress = false;
  // The options were changed behind a window that is already on screen, so it has to be told.
  form_->RefreshOptions();
  {
    // Makes the write fail partway with the system's "File too large". The block ends its life
    // before the last click, which must succeed.
    FileSizeLimit limit(before.size() / 2);
    Button("cmdZelop")->click();
    Action("mnuFileZelopClose")->trigger();
  }
  // One message from each command: "Zelop and Exit" tells of the failure just as the button does,
  // and no "Done!" comes from either.
  ASSERT_EQ(messenger_.shown().size(), 2u) << ::testing::PrintToString(messenger_.Texts());
  for (const Message& shown : messenger_.shown()) {
    EXPECT_EQ(shown.icon, Icon::Critical);
    EXPECT_EQ(shown.text, "The file \"" + path + "\" could not be zelopped: File too large");
  }
  EXPECT_TRUE(form_->isVisible());
  // The failed writes were aimed at a texture that must come through whole, not cut off at the
  // limit.
  EXPECT_EQ(ReadBytes(path), before);
  // The window is still usable: the same command works once the cause is gone.
  Button("cmdZelop")->click();
  EXPECT_EQ(messenger_.Texts().back(), "Done!");
}

// The viewer only reads: a texture it cannot read is told as unreadable,
// with the system's reason, never as a failed rebuild.
TEST_F(MainWindowTest, TheViewerTellsAnUnreadableTextureAsUnreadable) {
  const std::string path = folder_.File("tex.ace");
  MakeTexture(path, Texture::ReadOnly);
  // While the read-only prompt is up, the texture gives way to a folder of
  // the same name: it can still be cleared of its mark, but not be read
  // (not even by a privileged user).
  struct SwappingMessenger : ScriptedMessenger {
    // The script holds a single Yes, for the read-only prompt; the error that follows has just an
    // OK button.
    explicit SwappingMessenger(std::string texture)
        : ScriptedMessenger({Answer::Yes}), path(std::move(texture)) {}
    // Makes the swap before the answer goes back, so it falls between the checks that found a good
    // texture and the reading that follows the prompt.
    Answer Show(const Message& message) override {
      // Only the question triggers the swap. The error box passes straight to the scripted
      // messenger, or the folder would be removed and made again.
      if (message.buttons == Buttons::YesNo) {
        fs::remove(path);
        fs::create_directory(path);
      }
      return ScriptedMessenger::Show(message);
    }
    std::string path;
  } messenger(path);
  std::vector<std::string> viewed;
  // A window of its own, because the fixture's is bound to messenger_ and would not ask this one.
  Form1 form(options_, messenger,
             Form1Hooks{nullptr, [&viewed](const std::string& shown) { viewed.push_back(shown); }});
  form.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(QString::fromStdString(path));
  form.findChild<QPushButton*>(QStringLiteral("Command2"))->click();
  ASSERT_EQ(messenger.shown().size(), 2u) << ::testing::PrintToString(messenger.Texts());
  const std::string told = messenger.shown()[1].text;
  const std::string expected = "The file \"" + path + "\" could not be read: ";
  // Only the beginning is compared, as the rest is the system's wording; the next check merely
  // wants that rest to be there.
  EXPECT_EQ(told.substr(0, expected.size()), expected);
  EXPECT_GT(told.size(), expected.size()) << "the system's reason";
  EXPECT_EQ(messenger.shown()[1].icon, Icon::Critical);
  EXPECT_TRUE(viewed.empty());
}

TEST_F(MainWindowTest, TheCheckBoxesReachTheRebuild) {
  const std::string path = folder_.File("tex.ace");
  MakeTexture(path, Texture::Alpha);
  ShowActive();
  PathBox()->setText(QString::fromStdString(path));
  // The boxes start as on and off, so one click on each gives the opposite of both: no
  // compression, and conversion to a mask.
  QTest::mouseClick(Find<QCheckBox>("chkCompress"), Qt::LeftButton);
  QTest::mouseClick(Find<QCheckBox>("chkConv8to1"), Qt::LeftButton);
  EXPECT_FALSE(options_.compress);
  EXPECT_TRUE(options_.convertAlphaToMask);
  Button("cmdZelop")->click();
  const std::vector<std::uint8_t> after = ReadBytes(path);
  // The plain header means the bytes can be compared as they are, with no unpacking first.
  ASSERT_TRUE(StartsWith(after, "SIMISA@@@@@@@@@@")) << "plain";
  EXPECT_TRUE(SamePlainTexture(after, ExpectedPlain(Texture::Alpha, true))) << "1-bit mask";
}

TEST_F(MainWindowTest, TheCheckBoxesShowOptionsChangedWhileHidden) {
  // Shown once before the change, so the later show is a second one: the boxes must be set anew
  // whenever the window appears, not just when it is built.
  ShowActive();
  form_->hide();
  options_.compress = false;
  options_.convertAlphaToMask = true;
  form_->show();
  EXPECT_FALSE(Find<QCheckBox>("chkCompress")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("chkConv8to1")->isChecked());
}

TEST_F(MainWindowTest, ExitClosesOnlyTheMainWindow) {
  ShowActive();
  Action("mnuHelpAbout")->trigger();
  Action("mnuFileExit")->trigger();
  EXPECT_FALSE(form_->isVisible());
  bool aboutOpen = false;
  // The About box is a window of its own, so it is looked for among the application's top-level
  // widgets. It must still be visible after the main window has closed.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<frmAbout*>(widget) != nullptr && widget->isVisible()) aboutOpen = true;
  }
  EXPECT_TRUE(aboutOpen);
}

TEST_F(MainWindowTest, TheDirectoryEntryCallsItsHookOnly) {
  EXPECT_FALSE(Action("mnuToolsProcDirs")->isEnabled()) << "no directory window yet";
  int opened = 0;
  // Setting the first hook is what enables the entry; the fixture built the window without one.
  // The second hook stays empty because no texture is viewed here.
  form_->SetHooks(Form1Hooks{[&opened] { ++opened; }, nullptr});
  ASSERT_TRUE(Action("mnuToolsProcDirs")->isEnabled());
  Action("mnuToolsProcDirs")->trigger();
  EXPECT_EQ(opened, 1);
}

// ---------------------------------------------------------------------------
// The Open dialog, answered by a timer once it is up.

template <typename Answerer>
void AnswerTheOpenDialog(Answerer answer) {
  // The dialog is modal and holds the caller inside its own event loop, so this must be armed
  // before the click that opens it; the timer then fires within that loop. The answer has to end
  // the dialog, or the click does not return.
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(dialog);
  });
}

TEST_F(MainWindowTest, BrowseCancelledKeepsTheTypedPath) {
  ShowActive();
  PathBox()->setText(QStringLiteral("typed by hand"));
  // Filled in while the dialog is up and checked after the click returns. The lambda holds them by
  // reference, which works because the click waits for the dialog to end.
  QStringList filters;
  QString selectedFilter;
  std::optional<QFileDialog::FileMode> mode;
  QFileDialog::Options options;
  AnswerTheOpenDialog([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    selectedFilter = dialog->selectedNameFilter();
    mode = dialog->fileMode();
    options = dialog->options();
    dialog->reject();
  });
  Button("cmdGetInputFile")->click();
  EXPECT_EQ(filters, QStringList{QStringLiteral("Kuju Image Files (*.ace)")});
  EXPECT_EQ(selectedFilter, QStringLiteral("Kuju Image Files (*.ace)"));
  // The dialog's own mode and options: no "existing files only".
  EXPECT_EQ(mode, QFileDialog::AnyFile);
  // Compared with a dialog fresh from Qt, so the check holds whatever the defaults are.
  EXPECT_EQ(options, QFileDialog().options());
  EXPECT_EQ(PathBox()->text(), QStringLiteral("typed by hand"));
  EXPECT_TRUE(messenger_.shown().empty());
}

// The dialog starts in the folder of the file the path box names, when
// that folder is there; otherwise where it starts by itself.
TEST_F(MainWindowTest, BrowseStartsInTheFolderOfThePathBoxsFile) {
  ShowActive();
  std::filesystem::create_directory(folder_.File("sub"));
  const std::string texture = folder_.File("sub/route.ace");
  MakeTexture(texture, Texture::Colour);
  QString ownStart;
  AnswerTheOpenDialog([&ownStart](QFileDialog* dialog) {
    ownStart = dialog->directory().absolutePath();
    dialog->reject();
  });
  // With an empty box there is no folder to start from, so this first round learns where the
  // dialog opens when left to itself.
  PathBox()->clear();
  Button("cmdGetInputFile")->click();
  ASSERT_FALSE(ownStart.isEmpty());

  const QString sub = QString::fromStdString(folder_.File("sub"));
  struct Row {
    QString box;
    QString start;
    // Left empty in the rows where no file of that name exists; the selection is then not checked.
    QString selected;  // the file name the dialog offers, when there is one
  };
  // The dialog remembers where it was last: the row that leaves it to
  // itself comes first.
  const std::vector<Row> rows = {
      {sub + QStringLiteral("/missing/x.ace"), ownStart, QString()},
      {QString::fromStdString(texture), sub, QStringLiteral("route.ace")},
      {sub + QStringLiteral("/not there yet.ace"), sub, QString()},
      {sub, sub, QString()},
  };
  // The folder decides, not the file: "sub/not there yet.ace" starts in "sub" although the file is
  // missing, while "sub/missing/x.ace" has no such folder and falls back to the dialog's own
  // start. When the box names "sub" itself, the dialog opens in it and not in its parent.
  for (const Row& row : rows) {
    PathBox()->setText(row.box);
    QString start;
    QStringList selected;
    AnswerTheOpenDialog([&](QFileDialog* dialog) {
      start = dialog->directory().absolutePath();
      selected = dialog->selectedFiles();
      dialog->reject();
    });
    Button("cmdGetInputFile")->click();
    EXPECT_EQ(start.toStdString(), row.start.toStdString()) << row.box.toStdString();
    if (!row.selected.isEmpty()) {
      ASSERT_EQ(selected.size(), 1) << row.box.toStdString();
      EXPECT_TRUE(selected[0].endsWith(row.selected)) << selected[0].toStdString();
    }
    // Every round cancels the dialog, so the box must keep what was typed.
    EXPECT_EQ(PathBox()->text(), row.box);
  }
}

// A name typed in the dialog is taken as it is; whether the file is there
// is for the file checks to tell.
TEST_F(MainWindowTest, BrowseTakesATypedNameOfNoFile) {
  ShowActive();
  const QString typed = QString::fromStdString(folder_.File("not there yet.ace"));
  AnswerTheOpenDialog([&typed](QFileDialog* dialog) {
    dialog->selectFile(typed);
    // A dialog that refuses the name says so in a box of its own, then
    // stays up: end both.
    QTimer::singleShot(0, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    });
    // QFileDialog's own accept is protected but QDialog's is public, so the cast makes the call
    // possible. It is virtual, so the file dialog's checks still run.
    static_cast<QDialog*>(dialog)->accept();
    // If the name was refused the dialog is still up. Ending it here lets the test fail on the
    // comparison below and not hang.
    if (dialog->isVisible()) dialog->reject();
  });
  Button("cmdGetInputFile")->click();
  EXPECT_EQ(PathBox()->text(), typed);
}

// The Open dialog keeps its state in the user's configuration; a test run
// keeps to a home and configuration of its own under the build tree.
TEST_F(MainWindowTest, TheTestRunKeepsToAHomeAndConfigurationOfItsOwn) {
  const QString home = QStringLiteral(DIDEROZ_TEST_HOME);
  EXPECT_EQ(QDir::homePath().toStdString(), DIDEROZ_TEST_HOME);
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString(),
            DIDEROZ_TEST_HOME "/.config");
  ShowActive();
  AnswerTheOpenDialog([](QFileDialog* dialog) { dialog->reject(); });
  Button("cmdGetInputFile")->click();
  // This is the file in which Qt's file dialog stores its state. Opening and cancelling one is
  // enough to have it written, so finding it here shows that the redirection reaches Qt itself.
  EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/.config/QtProject.conf")));
}

TEST_F(MainWindowTest, BrowsePutsTheChosenFullPathInTheBox) {
  const std::string path = folder_.File("chosen.ace");
  MakeTexture(path, Texture::Colour);
  ShowActive();
  const QString chosen = QString::fromStdString(path);
  AnswerTheOpenDialog([&chosen](QFileDialog* dialog) {
    dialog->selectFile(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });
  // Opened from the menu this time; the tests above use the button, so both ways to the dialog are
  // covered.
  Action("mnuFileLoad")->trigger();
  EXPECT_EQ(PathBox()->text(), chosen);
}

// ---------------------------------------------------------------------------
// Opening a texture from the desktop: a drop on the window, or the start
// with a path. Either fills the path box and rebuilds nothing.

struct DropRow {
  const char* name;
  std::vector<std::string> files;  // names in the scratch folder, or whole URLs
  // The actions the source of the drag allows; the window has to choose among these.
  Qt::DropActions offered;
  bool onPathBox;  // dropped on the path box, else on a button of the window
  // Expected of both events, the drag's entry and the drop.
  bool taken;
};

void PrintTo(const DropRow& row, std::ostream* out) { *out << row.name; }

class DropTable : public MainWindowTest, public ::testing::WithParamInterface<DropRow> {};

TEST_P(DropTable, ATextureFillsThePathBoxAndNothingElseIsTaken) {
  const DropRow& row = GetParam();
  QList<QUrl> urls;
  for (const std::string& file : row.files) {
    // A name with "://" is used as an address and nothing is planted for it; other names become
    // real textures in the scratch folder, whatever their extension.
    if (file.find("://") != std::string::npos) {
      urls.push_back(QUrl(QString::fromStdString(file)));
    } else {
      MakeTexture(folder_.File(file), Texture::Colour);
      urls.push_back(QUrl::fromLocalFile(QString::fromStdString(folder_.File(file))));
    }
  }
  // For the remote address this names no existing file, so "before" stays empty and the comparison
  // of bytes at the end is skipped.
  const std::string first = folder_.File(row.files.front());
  const std::vector<std::uint8_t> before =
      std::filesystem::exists(first) ? ReadBytes(first) : std::vector<std::uint8_t>{};
  ShowActive();
  PathBox()->setText(QStringLiteral("typed"));
  // As file managers do: the addresses, and the same as text.
  QMimeData data;
  data.setUrls(urls);
  // A line edit takes plain text by itself. With the address offered as text too, a refused file
  // dropped on the path box would end up typed into it unless the window stops that; the row
  // "AnotherKindOnThePathBox" checks this.
  data.setText(urls.front().toString());
  QWidget* target = row.onPathBox ? static_cast<QWidget*>(PathBox()) : Button("cmdZelop");
  const QPoint at(4, 4);

  QDragEnterEvent enter(at, row.offered, &data, Qt::LeftButton, Qt::NoModifier);
  enter.setDropAction(Qt::MoveAction);  // what a file manager proposes within a disk
  QApplication::sendEvent(target, &enter);
  EXPECT_EQ(enter.isAccepted(), row.taken);
  // Sent even when the entry was refused, so the drop must turn the data away by itself and not
  // rely on the step before it.
  QDropEvent drop(at, row.offered, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(Qt::MoveAction);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(drop.isAccepted(), row.taken);
  if (row.taken) {
    // A copy, never a move: the source must not delete its file after the drop.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // The whole text is compared: the path replaces "typed" and is not inserted into it.
    EXPECT_EQ(PathBox()->text(), QString::fromStdString(first));
  } else {
    EXPECT_EQ(PathBox()->text(), QStringLiteral("typed"));
  }
  EXPECT_TRUE(messenger_.shown().empty());
  if (!before.empty()) {
    EXPECT_EQ(ReadBytes(first), before) << "nothing is rebuilt by a drop";
  }
}

// Link is allowed along with copy and move, so the window must pick copy out of several. The
// events propose a move, which it must not simply accept.
constexpr Qt::DropActions kCopyOrMove = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// "MoveOnlyIsRefused" offers the same texture as the first row but does not allow a copy, and
// since the window takes files only as copies, nothing is left to accept. "TwoTextures" is refused
// as a whole; the first file is not picked out.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropTable,
    ::testing::Values(
        DropRow{"TextureOnTheWindow", {"tex.ace"}, kCopyOrMove, false, true},
        DropRow{"UpperCaseExtension", {"FENCE.ACE"}, kCopyOrMove, false, true},
        DropRow{"BlanksAndAccents", {"my route \xc3\xa9t\xc3\xa9.ace"}, kCopyOrMove, false, true},
        DropRow{"OnThePathBoxReplacesItsText", {"tex.ace"}, kCopyOrMove, true, true},
        DropRow{"AnotherKindOfFile", {"notes.txt"}, kCopyOrMove, false, false},
        DropRow{"AnotherKindOnThePathBox", {"notes.txt"}, kCopyOrMove, true, false},
        DropRow{"TwoTextures", {"a.ace", "b.ace"}, kCopyOrMove, false, false},
        DropRow{"RemoteAddress", {"https://example.org/tex.ace"}, kCopyOrMove, false, false},
        DropRow{"MoveOnlyIsRefused", {"tex.ace"}, Qt::MoveAction, false, false}),
    [](const ::testing::TestParamInfo<DropRow>& row) { return std::string(row.param.name); });

TEST_F(MainWindowTest, PlainTextStillDropsIntoThePathBox) {
  ShowActive();
  PathBox()->clear();
  QMimeData data;
  // No addresses this time, just text: the handling of dropped files must leave the line edit's
  // own text drop working.
  data.setText(QStringLiteral("typed elsewhere"));
  QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(PathBox(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(PathBox(), &drop);
  EXPECT_EQ(PathBox()->text(), QStringLiteral("typed elsewhere"));
}

TEST(InteractiveStart, OpeningATextureFillsThePathBoxAndWaitsForTheButton) {
  ResetSettings();
  ScratchFolder folder;
  // A path as the system hands it over: bytes, here with blanks and UTF-8.
  const std::string path = folder.File("my route \xc3\xa9t\xc3\xa9.ace");
  MakeTexture(path, Texture::Colour);
  const std::vector<std::uint8_t> before = ReadBytes(path);
  RebuildOptions options;
  ScriptedMessenger messenger;
  // Declared after the options and the messenger it is given, so it is destroyed before them.
  const std::unique_ptr<Form1> form = ShowMainWindow(options, messenger, path);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* box = form->findChild<QLineEdit*>(QStringLiteral("txtSrcFile"));
  EXPECT_EQ(box->text(), QString::fromUtf8(path.c_str()));
  // A start through ShowMainWindow comes with the directory window's hook in place, unlike the
  // fixture's window.
  EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("mnuToolsProcDirs"))->isEnabled());
  // Lets queued work run first, so that a rebuild or a message merely posted for later would show
  // up in the two checks below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(messenger.shown().empty());
  EXPECT_EQ(ReadBytes(path), before);
  // The button rebuilds the very file that was opened.
  form->findChild<QPushButton*>(QStringLiteral("cmdZelop"))->click();
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"Done!"});
  EXPECT_TRUE(StartsWith(ReadBytes(path), "SIMISA@F"));
}

// "--open FOLDER": the directory window on that folder, in place of the
// main window, which comes back when it closes; nothing is scanned.
TEST(InteractiveStart, AFolderOpensTheDirectoryWindowOnIt) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.File("TEXTURES"));
  RebuildOptions options;
  ScriptedMessenger messenger;
  const std::unique_ptr<Form1> form = ShowMainWindow(options, messenger, folder.File("TEXTURES"));
  frmZelopDir* directory = nullptr;
  // ShowMainWindow returns only the main window, so the other one is found among the top-level
  // widgets. Hidden ones are passed over.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<frmZelopDir*>(widget); found && found->isVisible()) {
      directory = found;
    }
  }
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory->currentFolder().toStdString(), folder.File("TEXTURES"));
  EXPECT_TRUE(directory->log().Text().empty());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(messenger.shown().empty());
  directory->close();
  // Closing leaves the window to be deleted later, and no event loop runs here to do it. This
  // carries out the pending deletions at once, before the main window is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form->isVisible());
  // A folder given at the start must not end up in the box, which is meant for a texture.
  EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->text().isEmpty());
}

TEST(InteractiveStart, WithoutAPathTheBoxIsEmpty) {
  RebuildOptions options;
  ScriptedMessenger messenger;
  const std::unique_ptr<Form1> form = ShowMainWindow(options, messenger, "");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->text().isEmpty());
}

// ---------------------------------------------------------------------------
// The real message boxes, answered by a timer once they are up.

struct BoxRow {
  const char* name;
  Message message;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
  // Decides which answer comes back: on the same question, Return takes the default Yes and Escape
  // takes No.
  int key;  // the key pressed in the box
  Answer answer;
};

TEST(QtMessenger, TitleTextIconButtonsAndDefault) {
  const Message question{"This file is marked as read-only.  Zelop anyway?", Icon::None,
                         Buttons::YesNo, Answer::Yes};
  const std::vector<BoxRow> rows = {
      {"usage: lines, information", Message{"a\r\nb", Icon::Information, Buttons::Ok, Answer::Ok},
       QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, Qt::Key_Return, Answer::Ok},
      {"no file: exclamation", Message{"You must specify a file", Icon::Exclamation},
       QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, Qt::Key_Escape, Answer::Ok},
      {"refusal: critical", Message{"bad", Icon::Critical}, QMessageBox::Critical, QMessageBox::Ok,
       QMessageBox::Ok, Qt::Key_Return, Answer::Ok},
      {"Done!: no icon", Message{"Done!"}, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok,
       Qt::Key_Return, Answer::Ok},
      {"Enter takes Yes", question, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes, Qt::Key_Return, Answer::Yes},
      {"Esc takes No", question, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes, Qt::Key_Escape, Answer::No},
  };
  for (const BoxRow& row : rows) {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Show blocks in the box's own event loop, so the timer is set first and fires inside it. The
    // box is gone once Show returns, so what is to be checked is copied out here.
    QTimer::singleShot(0, [&, key = row.key] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      // The box gives its default button as a pointer; this turns it into the enum value that the
      // table holds.
      defaultButton = box->standardButton(box->defaultButton());
      // Ends the box, which lets Show return with the answer for this key.
      QTest::keyClick(box, static_cast<Qt::Key>(key));
    });
    QtMessenger messenger;
    EXPECT_EQ(messenger.Show(row.message), row.answer) << row.name;
    EXPECT_EQ(title, QStringLiteral("DiderOz")) << row.name;
    // Line ends of the form CR LF must reach the box as a single LF: "a\r\nb" is shown as "a\nb".
    // The other texts go through unchanged.
    EXPECT_EQ(text.toStdString(), row.message.text == "a\r\nb" ? "a\nb" : row.message.text)
        << row.name;
    EXPECT_EQ(icon, row.icon) << row.name;
    EXPECT_EQ(buttons, row.buttons) << row.name;
    EXPECT_EQ(defaultButton, row.defaultButton) << row.name;
  }
}

// ---------------------------------------------------------------------------
// The About box.

class AboutBoxTest : public MainWindowTest {
 protected:
  // Opens the box through the menu and looks for it among the top-level widgets. It counts them
  // all, hidden ones included, so a second box made by asking again, or one left over from before,
  // fails here.
  frmAbout* OpenAbout() {
    Action("mnuHelpAbout")->trigger();
    frmAbout* found = nullptr;
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* about = qobject_cast<frmAbout*>(widget)) {
        ++count;
        found = about;
      }
    }
    EXPECT_EQ(count, 1);
    return found;
  }
  static QString Text(frmAbout* about, const char* name) {
    return about->findChild<QLabel*>(QString::fromUtf8(name))->text();
  }
};

TEST_F(AboutBoxTest, TextsAndPlaces) {
  frmAbout* about = OpenAbout();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), QStringLiteral("About DiderOz"));
  EXPECT_EQ(Text(about, "lblTitle"), QStringLiteral("DiderOz Version 0.2.14"));
  EXPECT_EQ(Text(about, "lblVersion"), QString::fromUtf8(RightsNotice));
  EXPECT_EQ(Text(about, "lblEmail"), QString::fromUtf8(ContactAddress));
  EXPECT_EQ(Text(about, "lblDisclaimer"), QString::fromUtf8(TermsNotice));
  const QString description = Text(about, "lblDescription");
  // Exactly one line break, so the description is two lines and the pointer to the text file is
  // the whole second one.
  EXPECT_EQ(description.count(QLatin1Char('\n')), 1);
  EXPECT_TRUE(description.endsWith(QStringLiteral("\nFor more information, see dideroz.txt.")));
  EXPECT_EQ(about->size(), QSize(382, 237));
  EXPECT_EQ(about->pos(), QPoint(156, 129));
  EXPECT_EQ(about->findChild<QPushButton*>("cmdOK")->geometry(), QRect(283, 159, 84, 23));
  EXPECT_EQ(about->findChild<QPushButton*>("cmdSysInfo")->text(), QStringLiteral("&System Info..."));
  EXPECT_EQ(about->findChild<QPushButton*>("cmdSysInfo")->geometry(), QRect(284, 189, 83, 23));
  // Exact rectangles. The two lines touch: "Line1_1" takes row 147 and "Line1_0" the rows 148 and
  // 149.
  const std::vector<std::pair<const char*, QRect>> places = {
      {"picIcon", {8, 16, 52, 52}},           {"lblTitle", {70, 16, 259, 16}},
      {"lblVersion", {70, 32, 259, 15}},      {"lblDescription", {12, 75, 357, 70}},
      {"lblDisclaimer", {17, 159, 258, 71}},  {"Line1_1", {6, 147, 372, 1}},
      {"Line1_0", {7, 148, 371, 2}},
  };
  for (const auto& [name, pixels] : places) {
    const QWidget* control = about->findChild<QWidget*>(QString::fromUtf8(name));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->geometry(), pixels) << name;
  }
  EXPECT_FALSE(about->findChild<QLabel*>("picIcon")->pixmap().isNull());
  // The address keeps its 8.25 points, whole: where the font is wider than
  // designed, its label is wider than its designed 105 pixels.
  const QLabel* mail = about->findChild<QLabel*>("lblEmail");
  // Qt gives the family that was asked for here, even where the system draws with a substitute, so
  // this holds without the font installed.
  EXPECT_EQ(mail->font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_DOUBLE_EQ(mail->font().pointSizeF(), 8.25);
  EXPECT_EQ(mail->pos(), QPoint(70, 48));
  EXPECT_EQ(mail->height(), 17);
  // With a text 98 pixels wide the label keeps its 105; with one of 131 it grows to 131. The font
  // is not made smaller to fit.
  EXPECT_EQ(mail->width(), std::max(105, mail->sizeHint().width()));
  EXPECT_LE(mail->sizeHint().width(), mail->width());
  EXPECT_TRUE(CaptionsFit(*about));
  EXPECT_TRUE(mail->font().underline());
  EXPECT_EQ(mail->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(mail->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
  // Asking again brings the same box forward.
  EXPECT_EQ(OpenAbout(), about);
}

TEST_F(AboutBoxTest, TheMailLinkCarriesTheTitleUnescaped) {
  frmAbout* about = OpenAbout();
  ASSERT_NE(about, nullptr);
  std::vector<std::string> opened;
  // Takes the place of what would open the link, so the click starts no mail program and the exact
  // address can be compared.
  about->SetNavigator([&opened](const std::string& link) { opened.push_back(link); });
  QTest::mouseClick(about->findChild<QLabel*>("lblEmail"), Qt::LeftButton);
  // The blanks in the subject stay blanks; "%20" in their place would fail.
  EXPECT_EQ(opened, std::vector<std::string>{std::string("mailto:") + ContactAddress +
                                             "?subject=DiderOz Version 0.2.14"});
}

TEST_F(AboutBoxTest, SystemInfoWithoutAToolSaysItIsUnavailable) {
  frmAbout* about = OpenAbout();
  ASSERT_NE(about, nullptr);
  // The scratch folder is empty, so a search along PATH finds no tool, whatever is installed on
  // the machine. The old value comes back when the test ends.
  ScopedEnv path("PATH", folder_.path());
  about->findChild<QPushButton*>("cmdSysInfo")->click();
  ASSERT_EQ(messenger_.shown().size(), 1u);
  EXPECT_EQ(messenger_.shown()[0].text, "System Information Is Unavailable At This Time");
  EXPECT_EQ(messenger_.shown()[0].icon, Icon::None);
  EXPECT_EQ(messenger_.shown()[0].buttons, Buttons::Ok);
  EXPECT_TRUE(about->isVisible());
}

TEST_F(AboutBoxTest, EnterOnSystemInfoPressesThatButtonNotOk) {
  frmAbout* about = OpenAbout();
  ASSERT_NE(about, nullptr);
  about->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(about));
  ScopedEnv path("PATH", folder_.path());
  auto* sysInfo = about->findChild<QPushButton*>("cmdSysInfo");
  sysInfo->setFocus();
  // If the default button took the key, the box would close without a message; the two checks
  // below rule out both.
  QTest::keyClick(sysInfo, Qt::Key_Return);
  EXPECT_EQ(messenger_.Texts(), std::vector<std::string>{"System Information Is Unavailable At This Time"});
  EXPECT_TRUE(about->isVisible());
}

TEST_F(AboutBoxTest, SystemInfoStartsTheToolFoundOnPath) {
  const std::string marker = folder_.File("started");
  // Uses the last name in the list of candidates, so the search has to pass over the names before
  // it, which are not in the folder.
  const std::string tool = folder_.File(SystemInfoTools().back());
  // The script needs nothing from PATH, which holds just this folder by then: the shell is named
  // in full and ":" is built into it. The redirection alone creates the marker.
  const std::string script = "#!/bin/sh\n: > '" + marker + "'\n";
  WriteBytes(tool, std::vector<std::uint8_t>(script.begin(), script.end()));
  // The file is written without the right to run, which a program on PATH must have.
  fs::permissions(tool, fs::perms::owner_all);
  frmAbout* about = OpenAbout();
  ASSERT_NE(about, nullptr);
  ScopedEnv path("PATH", folder_.path());
  about->findChild<QPushButton*>("cmdSysInfo")->click();
  EXPECT_TRUE(messenger_.shown().empty());
  // The tool runs as a process of its own, so the marker may appear some time after the click;
  // five seconds is the limit.
  EXPECT_TRUE(QTest::qWaitFor([&marker] { return fs::exists(marker); }, 5000));
}

TEST_F(AboutBoxTest, EnterAndEscCloseTheBoxAndTheNextOneIsNew) {
  // The second round also shows that a box can be opened again after the first was closed and
  // deleted.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    // A QPointer turns null by itself when the widget is destroyed, so the last check can tell a
    // deleted box from one that is only hidden.
    QPointer<frmAbout> about = OpenAbout();
    ASSERT_NE(about, nullptr);
    about->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    QTest::keyClick(about, key);
    // The box is deleted later, not during the key press, and without a running event loop that
    // has to be brought about here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull()) << key;
  }
}

}  // namespace
}  // namespace dideroz::testing
