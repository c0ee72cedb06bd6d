// The main window: one texture at a time, typed or chosen with the Open
// dialog, rebuilt in place with the options of its two check boxes.
#ifndef DIDEROZ_GUI_FORM1_H_
#define DIDEROZ_GUI_FORM1_H_

#include <functional>
#include <string>

#include <QMainWindow>
#include <QPointer>

#include "core/messages.h"
#include "core/settings.h"
#include "ui/window_tables.h"

class QAction;
class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace dideroz {

class frmAbout;

// The windows that the main window opens but does not know.
struct Form1Hooks {
  // Tools > Process Directories...: opens a fresh directory window, which
  // hides the main window while it is open and shows it again when it closes.
  // The entry is disabled while no hook is set.
  std::function<void()> openDirectoryWindow;
  // The hidden Command2 button, after the three file checks passed: shows
  // the mip levels of the file at the path given.
  std::function<void(const std::string&)> showMipViewer;
};

// Form1: the main window, the program's first window.
class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // `options` holds the two check boxes' state and may be changed by other
  // windows while this one is hidden; the boxes show it again whenever the
  // window is shown. `options` and `messenger` must outlive the window.
  Form1(RebuildOptions& options, Messenger& messenger, Form1Hooks hooks = {},
        QWidget* parent = nullptr);
  ~Form1() override;

  void SetHooks(Form1Hooks hooks);

  // Sets the check boxes from the options record.
  void RefreshOptions();

  // Puts a path (as the system names the file) into the path box, as if the
  // user had typed it: nothing is checked or rebuilt until a command runs.
  void SetSourcePath(const std::string& path);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A dropped .ace file fills the path box, wherever on the window it lands.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  // The menus as the window table has them, each entry running its command.
  void BuildMenus();
  void RunMenuCommand(Form1Command command);
  void SetTabOrder();

  std::string SourcePath() const;
  // Takes a drag or drop of one .ace file as a copy, so the source never
  // deletes its file after the drop; with `drop`, fills the path box.
  // False (the event ignored) for anything else.
  bool TakeTextureDrop(QDropEvent* event, bool drop);

  void cmdGetInputFile_Click();
  void cmdZelop_Click();
  void mnuFileZelopClose_Click();
  void Command2_Click();
  void mnuToolsProcDirs_Click();
  void mnuHelpAbout_Click();

  RebuildOptions& options_;
  Messenger& messenger_;
  Form1Hooks hooks_;

  QGroupBox* fraSrcFile_ = nullptr;          // the frame round the source file's controls
  QLineEdit* txtSrcFile_ = nullptr;          // the source file's path
  QPushButton* cmdGetInputFile_ = nullptr;   // "...": the Open dialog
  QPushButton* cmdZelop_ = nullptr;          // rebuilds the mip chain of the file
  QCheckBox* chkCompress_ = nullptr;         // compress the rebuilt file
  QCheckBox* chkConv8to1_ = nullptr;         // 8-bit alpha to a 1-bit mask
  QPushButton* Command2_ = nullptr;          // the hidden button behind the mip viewer
  QAction* mnuToolsProcDirs_ = nullptr;      // the menu entry that opens frmZelopDir
  QPointer<frmAbout> about_;
};

}  // namespace dideroz

#endif  // DIDEROZ_GUI_FORM1_H_
