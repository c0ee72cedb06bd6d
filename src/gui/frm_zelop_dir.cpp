#include "gui/frm_zelop_dir.h"

#include <optional>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QTextCursor>

#include "core/layout_units.h"
#include "gui/busy_pointer.h"
#include "gui/designed_places.h"
#include "gui/fit_font.h"
#include "gui/folder_list_view.h"
#include "gui/link_label.h"
#include "gui/running_pass.h"
#include "ui/pass_caption.h"
#include "ui/zelop_dir_session.h"

namespace dideroz {

// The window's boxes as a messenger, for the rules that take one.
class frmZelopDir::BoxMessenger : public Messenger {
 public:
  explicit BoxMessenger(frmZelopDir& window) : window_(window) {}
  Answer Show(const Message& message) override { return window_.ShowBox(message); }

 private:
  frmZelopDir& window_;
};

frmZelopDir::frmZelopDir(QWidget* mainWindow, RebuildOptions& options,
                         Messenger& messenger, VolumeSource volumes, QWidget* parent)
    : QWidget(parent, Qt::Window),
      mainWindow_(mainWindow),
      options_(options),
      messenger_(messenger),
      volumeSource_(std::move(volumes)),
      boxes_(std::make_unique<BoxMessenger>(*this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  pass_ = std::make_unique<RunningPass>();
  connect(pass_.get(), &RunningPass::log, this, [this](const QString& piece) { AppendToLog(piece); });
  connect(pass_.get(), &RunningPass::compressionCopied, this,
          [this](bool compress) { options_.compress = compress; });
  // In the caption: nothing in the window moves, and it shows in the task
  // bar while the window is behind others.
  connect(pass_.get(), &RunningPass::progress, this,
          [this](const QString& caption) { setWindowTitle(caption); });
  // One box at a time: a question waits for a box that is open.
  connect(pass_.get(), &RunningPass::question, this, [this](const Message& message) {
    WhenNoBox([this, message] { pass_->AnswerQuestion(ShowBox(message)); });
  });
  // The end waits for a box that is open (the stop question, say).
  connect(pass_.get(), &RunningPass::finished, this, [this] { WhenNoBox([this] { PassEnded(); }); });
  setWindowTitle(QString::fromLatin1(kZelopDirCaption));
  BuildControls();

  resize(LayoutPixels(ZelopDirWindowRow().innerWidth),
         LayoutPixels(ZelopDirWindowRow().innerHeight));
  ApplyLayout(DesignedZelopDirLayout());
  // The lists keep the desktop's font for the paths they show; the captions
  // are made to fit their places, as in the main window.
  QFont desktopFont = font();
  desktopFont.setPointSizeF(desktopFont.pointSizeF());  // its own size, not the window's
  for (QWidget* list : {static_cast<QWidget*>(Drive1_), static_cast<QWidget*>(Dir1_),
                        static_cast<QWidget*>(txtOutput_)}) {
    list->setFont(desktopFont);
  }
  FitFontToCaptions(*this);

  const QString start = QDir::cleanPath(QDir::currentPath());
  FillDriveList(start);
  ShowFolderTree(VolumeRootOf(start), start);

  // 1024 x 1024 textures without mips are often cab views and loading
  // screens that must stay as they are, so the batch leaves them alone
  // unless the user confirms. The window's passes take the rule from the
  // box; the rest of the process is told too, as long as the window is open.
  ProcessSettings().AddMipsTo1024s = addMipsTo1024s_;
}

frmZelopDir::~frmZelopDir() {
  // Only when the program goes down under a pass: let the files in flight
  // finish, answering what they ask with the defaults.
  pass_.reset();
}

const PassLog& frmZelopDir::log() const { return pass_->session().log(); }

bool frmZelopDir::passRunning() const { return pass_->session().busy(); }

void frmZelopDir::BuildControls() {
  Drive1_ = new QComboBox(this);
  Drive1_->setObjectName("Drive1");

  // The cover goes in first so that the folder list starts in front of it.
  Text1_ = new QPlainTextEdit(this);
  Text1_->setObjectName("Text1");
  Text1_->setReadOnly(true);

  Dir1_ = new FolderListView(this);
  Dir1_->setObjectName("Dir1");

  Label1_ = new QLabel(TextOf(ZelopDirControls(), "Label1"), this);
  Label1_->setObjectName("Label1");

  lblClear_ = new QLabel(TextOf(ZelopDirControls(), "lblClear"), this);
  lblClear_->setObjectName("lblClear");
  lblClear_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  QFont clearFont(QStringLiteral("MS Sans Serif"));
  clearFont.setPointSizeF(8.25);
  StyleAsLink(*lblClear_, clearFont);
  lblClear_->installEventFilter(this);

  txtOutput_ = new QPlainTextEdit(this);
  txtOutput_->setObjectName("txtOutput");
  txtOutput_->setReadOnly(true);
  txtOutput_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // While a pass appends, the log shows its last lines unless the user has
  // scrolled up to read; scrolling back to the end follows it again. The
  // range grows when the text is laid out, which may be after the append.
  QScrollBar* logBar = txtOutput_->verticalScrollBar();
  connect(logBar, &QScrollBar::rangeChanged, this, [this, logBar](int, int maximum) {
    if (followLog_) logBar->setValue(maximum);
  });
  connect(logBar, &QScrollBar::valueChanged, this,
          [this, logBar](int value) { followLog_ = value == logBar->maximum(); });

  const auto makeCheckBox = [this](const char* name) {
    auto* box = new QCheckBox(TextOf(ZelopDirControls(), name), this);
    box->setObjectName(name);
    box->setChecked(RowOf(ZelopDirControls(), name).checked);
    return box;
  };
  chkProcessSubdirs_ = makeCheckBox("chkProcessSubdirs");
  chkCompression_ = makeCheckBox("chkCompression");
  chkMip1024s_ = makeCheckBox("chkMip1024s");

  cmdScan_ = new QPushButton(TextOf(ZelopDirControls(), "cmdScan"), this);
  cmdScan_->setObjectName("cmdScan");
  cmdZelopDir_ = new QPushButton(TextOf(ZelopDirControls(), "cmdZelopDir"), this);
  cmdZelopDir_->setObjectName("cmdZelopDir");

  connect(Drive1_, &QComboBox::currentIndexChanged, this, [this] { DriveChanged(); });
  connect(cmdScan_, &QPushButton::clicked, this, [this] { RunPass(false); });
  connect(cmdZelopDir_, &QPushButton::clicked, this, [this] { RunPass(true); });
  // clicked, not toggled: only the user's click asks; unchecking the box
  // after a No must not ask again.
  connect(chkMip1024s_, &QCheckBox::clicked, this,
          [this](bool checked) { Mip1024sClicked(checked); });
  // The pass's thread reads the box before each file; it cannot touch it.
  connect(chkCompression_, &QCheckBox::toggled, this,
          [this](bool checked) { pass_->session().SetCompressionChecked(checked); });

  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this, [this] { AskToStop(false); });
}

void frmZelopDir::ApplyLayout(const ZelopDirLayout& layout) {
  for (const ControlRow& row : ZelopDirControls()) {
    const std::optional<UnitRect> place = PlaceIn(layout, row.name);
    auto* control = findChild<QWidget*>(
        QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())),
        Qt::FindDirectChildrenOnly);
    if (place && control != nullptr) control->setGeometry(PixelsOf(*place));
  }
}

void frmZelopDir::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only now has the list its final size to scroll in.
  Dir1_->scrollToItem(Dir1_->currentItem(), QAbstractItemView::PositionAtCenter);
}

void frmZelopDir::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyLayout(ZelopDirLayoutFor(LayoutUnits(event->size().width()),
                                LayoutUnits(event->size().height())));
}

QString frmZelopDir::VolumeRootOf(const QString& path) const {
  return QString::fromStdString(VolumeHolding(volumes_, QDir::cleanPath(path).toStdString()));
}

void frmZelopDir::FillDriveList(const QString& wanted) {
  const QSignalBlocker quiet(Drive1_);
  volumes_ = volumeSource_();
  Drive1_->clear();
  for (const VolumeState& volume : volumes_) {
    Drive1_->addItem(QString::fromStdString(volume.root));
  }
  // The volume of the wanted folder; none when no listed volume holds it
  // (a system without a mount table lists none at all).
  Drive1_->setCurrentIndex(Drive1_->findText(VolumeRootOf(wanted)));
}

void frmZelopDir::ShowFolderTree(const QString& root, const QString& current) {
  const QString top = root.isEmpty() ? QDir::rootPath() : QDir::cleanPath(root);
  Dir1_->ShowTree(top, QDir::cleanPath(current));
}

QString frmZelopDir::currentFolder() const { return Dir1_->SelectedFolder(); }

QRect frmZelopDir::currentNameRect() const { return Dir1_->SelectedNameRect(); }

void frmZelopDir::setCurrentFolder(const QString& path) {
  const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
  const QString root = VolumeRootOf(absolute);
  {
    const QSignalBlocker quiet(Drive1_);
    Drive1_->setCurrentIndex(Drive1_->findText(root));
  }
  ShowFolderTree(root, absolute);
}

void frmZelopDir::setVolumeSource(VolumeSource source) {
  volumeSource_ = std::move(source);
  FillDriveList(currentFolder());
}

void frmZelopDir::DriveChanged() {
  const QString chosen = Drive1_->currentText();
  if (VolumeIsUsable(volumeSource_(), chosen.toStdString())) {
    // To the volume's root: this system keeps no current folder per volume.
    ShowFolderTree(chosen, chosen);
    SetDriveUsable(true);
  } else {
    SetDriveUsable(false);
  }
}

void frmZelopDir::SetDriveUsable(bool usable) {
  for (const std::string_view name : DriveDependentControls()) {
    auto* control = findChild<QWidget*>(
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
        Qt::FindDirectChildrenOnly);
    if (control != nullptr) control->setEnabled(usable);
  }
  // The blank cover in front hides the folder tree.
  if (usable) {
    Dir1_->raise();
  } else {
    Text1_->raise();
  }
}

void frmZelopDir::AppendToLog(const QString& piece) {
  QString shown = piece;
  // The text box breaks a line at LF alone; a CR would make a second break.
  shown.remove(QLatin1Char('\r'));
  QTextCursor end(txtOutput_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(shown);
}

void frmZelopDir::RepaintLog() {
  txtOutput_->moveCursor(QTextCursor::End);
  txtOutput_->ensureCursorVisible();
  txtOutput_->repaint();
}

Answer frmZelopDir::ShowBox(const Message& message) {
  boxOpen_ = true;
  Answer answer = message.defaultAnswer;
  try {
    answer = messenger_.Show(message);
  } catch (...) {
    boxOpen_ = false;
    throw;
  }
  boxOpen_ = false;
  while (!boxOpen_ && !afterBox_.empty()) {
    std::function<void()> next = std::move(afterBox_.front());
    afterBox_.pop_front();
    next();
  }
  return answer;
}

void frmZelopDir::WhenNoBox(std::function<void()> action) {
  if (boxOpen_) {
    afterBox_.push_back(std::move(action));
  } else {
    action();
  }
}

void frmZelopDir::RunPass(bool rebuild) {
  // One pass at a time; the buttons are not greyed, so the clicks that come
  // while a pass runs (or while its end is shown) are let go.
  if (pass_->session().busy()) return;

  const PassSettings settings{chkProcessSubdirs_->isChecked(), addMipsTo1024s_, passWorkers_};
  if (!pass_->Start(rebuild ? PassKind::Zelop : PassKind::Scan, Dir1_->SelectedPath(),
                    settings, options_, chkCompression_->isChecked())) {
    return;
  }
  busy_ = std::make_unique<BusyPointer>(*this);
  escape_->setEnabled(true);
}

void frmZelopDir::PassEnded() {
  ZelopDirSession& session = pass_->session();
  const std::optional<Message> end = session.Finish();
  escape_->setEnabled(false);
  setWindowTitle(QString::fromLatin1(kZelopDirCaption));
  // The counts come first, then the log shows its end and the pointer
  // comes back; the box has its own pointer meanwhile.
  if (end) ShowBox(*end);
  RepaintLog();
  busy_.reset();
  session.EndShown();
  emit passFinished();
  if (session.closeWhenEnded()) close();
}

void frmZelopDir::AskToStop(bool closing) {
  if (boxOpen_) return;
  const std::optional<Message> question = pass_->session().StopQuestion(closing);
  if (!question) return;
  pass_->session().AnswerStop(closing, ShowBox(*question));
}

void frmZelopDir::Mip1024sClicked(bool checked) {
  addMipsTo1024s_ = dideroz::Mip1024sClicked(checked, *boxes_, ProcessSettings());
  if (chkMip1024s_->isChecked() != addMipsTo1024s_) chkMip1024s_->setChecked(addMipsTo1024s_);
}

void frmZelopDir::ClearLog() {
  pass_->session().ClearLog();
  txtOutput_->clear();
}

bool frmZelopDir::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblClear_ && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && lblClear_->rect().contains(mouse->position().toPoint())) {
      ClearLog();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void frmZelopDir::closeEvent(QCloseEvent* event) {
  if (pass_->session().busy()) {
    // Closing would delete the window under the running pass: ask whether
    // to stop it, and close once it has stopped.
    event->ignore();
    AskToStop(true);
    return;
  }
  ProcessSettings().AddMipsTo1024s = true;
  if (mainWindow_) mainWindow_->show();
  event->accept();
}

frmZelopDir* OpenZelopDirWindow(QWidget* mainWindow, RebuildOptions& options,
                                Messenger& messenger, VolumeSource volumes) {
  auto* window = new frmZelopDir(mainWindow, options, messenger, std::move(volumes));
  window->show();
  if (mainWindow) mainWindow->hide();
  return window;
}

}  // namespace dideroz
