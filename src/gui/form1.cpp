#include "gui/form1.h"

#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

#include "gui/app_icon.h"
#include "core/file_commands.h"
#include "gui/designed_places.h"
#include "gui/fit_font.h"
#include "gui/frm_about.h"
#include "core/layout_units.h"

namespace dideroz {

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name) {
  auto* button = new QPushButton(TextOf(Form1Controls(), name), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setAutoDefault(false);
  return button;
}

// The local path of the one .ace file that a drag carries, in any letter
// case of the extension; nothing for several files, a folder's or a remote
// address, or a file of another kind.
std::optional<QString> DroppedTexture(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QString path = urls.front().toLocalFile();
  if (QFileInfo(path).suffix().compare(QStringLiteral("ace"), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  return path;
}

}  // namespace

Form1::Form1(RebuildOptions& options, Messenger& messenger, Form1Hooks hooks,
             QWidget* parent)
    : QMainWindow(parent), options_(options), messenger_(messenger) {
  setObjectName(QStringLiteral("Form1"));
  // A fixed single border: a title, a close box, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  BuildControls();
  BuildMenus();
  SetTabOrder();
  SetHooks(std::move(hooks));
  // The window is as big as its inner area and the menu bar, and no bigger.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(LayoutPixels(Form1WindowRow().left), LayoutPixels(Form1WindowRow().top));
  setWindowTitle(QString::fromUtf8(kAppTitle));
  RefreshOptions();
  FitFontToCaptions(*centralWidget());
}

Form1::~Form1() { delete about_; }

void Form1::BuildControls() {
  auto* inner = new QWidget(this);
  inner->setObjectName(QStringLiteral("innerArea"));
  inner->setFixedSize(LayoutPixels(Form1WindowRow().innerWidth),
                      LayoutPixels(Form1WindowRow().innerHeight));
  setCentralWidget(inner);

  fraSrcFile_ = new QGroupBox(inner);
  fraSrcFile_->setObjectName(QStringLiteral("fraSrcFile"));
  PlaceAsDesigned(*fraSrcFile_, Form1Controls());

  txtSrcFile_ = new QLineEdit(fraSrcFile_);
  txtSrcFile_->setObjectName(QStringLiteral("txtSrcFile"));
  PlaceAsDesigned(*txtSrcFile_, Form1Controls());
  txtSrcFile_->installEventFilter(this);

  cmdGetInputFile_ = MakeButton(fraSrcFile_, "cmdGetInputFile");
  PlaceAsDesigned(*cmdGetInputFile_, Form1Controls());
  connect(cmdGetInputFile_, &QPushButton::clicked, this, [this] { cmdGetInputFile_Click(); });

  cmdZelop_ = MakeButton(inner, "cmdZelop");
  PlaceAsDesigned(*cmdZelop_, Form1Controls());
  connect(cmdZelop_, &QPushButton::clicked, this, [this] { cmdZelop_Click(); });

  chkCompress_ = new QCheckBox(TextOf(Form1Controls(), "chkCompress"), inner);
  chkCompress_->setObjectName(QStringLiteral("chkCompress"));
  chkCompress_->setToolTip(ToolTipOf(Form1Controls(), "chkCompress"));
  PlaceAsDesigned(*chkCompress_, Form1Controls());
  connect(chkCompress_, &QCheckBox::toggled, this,
          [this](bool checked) { options_.compress = checked; });

  chkConv8to1_ = new QCheckBox(TextOf(Form1Controls(), "chkConv8to1"), inner);
  chkConv8to1_->setObjectName(QStringLiteral("chkConv8to1"));
  PlaceAsDesigned(*chkConv8to1_, Form1Controls());
  connect(chkConv8to1_, &QCheckBox::toggled, this,
          [this](bool checked) { options_.convertAlphaToMask = checked; });

  // Below the inner area, so never seen; it still takes part in the tab order.
  Command2_ = MakeButton(inner, "Command2");
  PlaceAsDesigned(*Command2_, Form1Controls());
  connect(Command2_, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

void Form1::BuildMenus() {
  QMenu* menu = nullptr;
  std::string_view current;
  for (const MenuRow& row : Form1Menus()) {
    if (menu == nullptr || row.menu != current) {
      menu = menuBar()->addMenu(QString::fromUtf8(row.menuCaption.data(),
                                                  static_cast<qsizetype>(row.menuCaption.size())));
      menu->setObjectName(
          QString::fromUtf8(row.menu.data(), static_cast<qsizetype>(row.menu.size())));
      current = row.menu;
    }
    const QString name =
        QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size()));
    if (row.caption == "-") {
      menu->addSeparator()->setObjectName(name);
      continue;
    }
    QAction* action = menu->addAction(
        QString::fromUtf8(row.caption.data(), static_cast<qsizetype>(row.caption.size())));
    action->setObjectName(name);
    action->setShortcut(row.key == 0 ? QKeySequence()
                                     : QKeySequence(Qt::CTRL | static_cast<Qt::Key>(
                                                                   Qt::Key_A + (row.key - 'A'))));
    const Form1Command command = CommandOfMenuEntry(row.name);
    connect(action, &QAction::triggered, this, [this, command] { RunMenuCommand(command); });
    if (command == Form1Command::ProcessDirectories) mnuToolsProcDirs_ = action;
  }
}

void Form1::RunMenuCommand(Form1Command command) {
  switch (command) {
    case Form1Command::Open:
      cmdGetInputFile_Click();
      break;
    case Form1Command::Zelop:
      cmdZelop_Click();
      break;
    case Form1Command::ZelopAndExit:
      mnuFileZelopClose_Click();
      break;
    case Form1Command::Exit:
      close();
      break;
    case Form1Command::ProcessDirectories:
      mnuToolsProcDirs_Click();
      break;
    case Form1Command::About:
      mnuHelpAbout_Click();
      break;
    case Form1Command::None:
      break;
  }
}

void Form1::SetTabOrder() {
  // The table's order, which is the controls' creation order; the frame
  // takes no focus.
  QWidget* previous = nullptr;
  for (const ControlRow& row : Form1Controls()) {
    if (row.kind == ControlKind::Frame) continue;
    auto* control = findChild<QWidget*>(
        QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())));
    if (control == nullptr) continue;
    if (previous != nullptr) setTabOrder(previous, control);
    previous = control;
  }
}

void Form1::SetHooks(Form1Hooks hooks) {
  hooks_ = std::move(hooks);
  mnuToolsProcDirs_->setEnabled(static_cast<bool>(hooks_.openDirectoryWindow));
}

void Form1::RefreshOptions() {
  chkCompress_->setChecked(options_.compress);
  chkConv8to1_->setChecked(options_.convertAlphaToMask);
}

void Form1::showEvent(QShowEvent* event) {
  // Another window may have changed the options while this one was hidden.
  RefreshOptions();
  QMainWindow::showEvent(event);
}

void Form1::SetSourcePath(const std::string& path) {
  txtSrcFile_->setText(QFile::decodeName(QByteArray::fromStdString(path)));
}

bool Form1::TakeTextureDrop(QDropEvent* event, bool drop) {
  const std::optional<QString> path = DroppedTexture(event->mimeData());
  if (!path || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (drop) txtSrcFile_->setText(*path);
  return true;
}

void Form1::dragEnterEvent(QDragEnterEvent* event) { TakeTextureDrop(event, false); }

void Form1::dragMoveEvent(QDragMoveEvent* event) { TakeTextureDrop(event, false); }

void Form1::dropEvent(QDropEvent* event) { TakeTextureDrop(event, true); }

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  // The path box claims some of the menu's keys for itself (Ctrl+X cuts);
  // the menu's shortcuts belong to the whole window, so they win.
  if (watched == txtSrcFile_ && event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    const QList<QAction*> actions = findChildren<QAction*>();
    for (const QAction* action : actions) {
      if (!action->shortcut().isEmpty() && action->shortcut() == pressed) return true;
    }
  }
  // The path box would insert a dropped file's address into its text: a
  // texture replaces the whole path instead, and other files are refused as
  // the window refuses them. Plain text stays the box's own.
  if (watched == txtSrcFile_ && (event->type() == QEvent::DragEnter ||
                                 event->type() == QEvent::DragMove ||
                                 event->type() == QEvent::Drop)) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (drop->mimeData() != nullptr && drop->mimeData()->hasUrls()) {
      TakeTextureDrop(drop, event->type() == QEvent::Drop);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

std::string Form1::SourcePath() const {
  // The file services take the path's bytes as the system names files.
  return QFile::encodeName(txtSrcFile_->text()).toStdString();
}

void Form1::cmdGetInputFile_Click() {
  // The one filter, chosen; title, mode and options stay the dialog's own, so a typed name is taken even when no such file exists
  // (the file checks then tell the user).
  QFileDialog dialog(this);
  const QString filter = QString::fromUtf8(kOpenFilterName.data(),
                                           static_cast<qsizetype>(kOpenFilterName.size()));
  dialog.setNameFilter(filter);
  dialog.selectNameFilter(filter);
  // Where the path box names a file (or a folder) that is there, the dialog
  // starts beside it, not in the working folder.
  const QString typed = txtSrcFile_->text();
  if (!typed.isEmpty()) {
    const QFileInfo named(typed);
    if (named.isDir()) {
      dialog.setDirectory(named.absoluteFilePath());
    } else if (named.absoluteDir().exists()) {
      dialog.setDirectory(named.absoluteDir());
      if (named.isFile()) dialog.selectFile(named.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty()) txtSrcFile_->setText(chosen.front());
}

void Form1::cmdZelop_Click() {
  RunRebuildCommand(SourcePath(), FileCommand::Zelop, options_, ProcessSettings(), messenger_);
}

void Form1::mnuFileZelopClose_Click() {
  if (RunRebuildCommand(SourcePath(), FileCommand::ZelopAndExit, options_, ProcessSettings(),
                        messenger_)) {
    close();
  }
}

void Form1::Command2_Click() {
  const std::string path = SourcePath();
  if (!PassFileChecks(path, FileCommand::ViewMips, ProcessSettings(), messenger_)) return;
  if (hooks_.showMipViewer) hooks_.showMipViewer(path);
}

void Form1::mnuToolsProcDirs_Click() {
  if (hooks_.openDirectoryWindow) hooks_.openDirectoryWindow();
}

void Form1::mnuHelpAbout_Click() {
  // One About box: asking again while it is open brings the same one forward.
  if (about_ == nullptr) {
    about_ = new frmAbout(messenger_);
    about_->setAttribute(Qt::WA_DeleteOnClose);
  }
  about_->show();
  about_->raise();
  about_->activateWindow();
}

}  // namespace dideroz
