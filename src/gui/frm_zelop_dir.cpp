#include "gui/frm_zelop_dir.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStorageInfo>
#include <QTextCursor>
#include <QTreeView>

#include "gui/link_label.h"
#include "core/layout_units.h"

namespace dideroz {

namespace {

constexpr const char* kCaption = "DiderOz - Process Directories";

// The hourglass for as long as a pass runs, restored on every way out.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QRect ToPixels(const UnitRect& r) {
  return QRect(LayoutPixels(r.left), LayoutPixels(r.top), LayoutPixels(r.width),
               LayoutPixels(r.height));
}

// File names are bytes on this system; the log keeps them as they are.
std::string ToFileSystemPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace

std::vector<VolumeState> SystemVolumes() {
  std::vector<VolumeState> volumes;
  for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
    if (!storage.isValid()) continue;
    volumes.push_back(VolumeState{storage.rootPath().toStdString(), storage.isReady(),
                                  storage.bytesAvailable()});
  }
  std::sort(volumes.begin(), volumes.end(),
            [](const VolumeState& a, const VolumeState& b) { return a.root < b.root; });
  return volumes;
}

frmZelopDir::frmZelopDir(QWidget* mainWindow, RebuildOptions& options,
                         Messenger& messenger, VolumeSource volumes, QWidget* parent)
    : QWidget(parent, Qt::Window),
      mainWindow_(mainWindow),
      options_(options),
      messenger_(messenger),
      volumeSource_(std::move(volumes)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kCaption));
  BuildControls();

  const QString start = QDir::cleanPath(QDir::currentPath());
  FillDriveList(start);
  ShowFolderTree(Drive1_->currentText(), start);

  resize(LayoutPixels(kDesignInnerWidth), LayoutPixels(kDesignInnerHeight));
  ApplyLayout(DesignedZelopDirLayout());

  // 1024 x 1024 textures without mips are often cab views and loading
  // screens that must stay as they are, so the batch leaves them alone
  // unless the user confirms.
  ProcessSettings().AddMipsTo1024s = false;
}

frmZelopDir::~frmZelopDir() = default;

void frmZelopDir::BuildControls() {
  Drive1_ = new QComboBox(this);
  Drive1_->setObjectName("Drive1");

  // The cover goes in first so that the folder list starts in front of it.
  Text1_ = new QPlainTextEdit(this);
  Text1_->setObjectName("Text1");
  Text1_->setReadOnly(true);

  folders_ = new QFileSystemModel(this);
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  Dir1_ = new QTreeView(this);
  Dir1_->setObjectName("Dir1");
  Dir1_->setModel(folders_);
  Dir1_->setHeaderHidden(true);
  for (int column = 1; column < folders_->columnCount(); ++column) {
    Dir1_->hideColumn(column);
  }

  Label1_ = new QLabel(QStringLiteral("Output Log:"), this);
  Label1_->setObjectName("Label1");

  lblClear_ = new QLabel(QStringLiteral("Clear"), this);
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

  chkProcessSubdirs_ = new QCheckBox(QStringLiteral("Process Subdirectores"), this);
  chkProcessSubdirs_->setObjectName("chkProcessSubdirs");
  chkCompression_ = new QCheckBox(QStringLiteral("Compress output files"), this);
  chkCompression_->setObjectName("chkCompression");
  chkCompression_->setChecked(true);
  chkMip1024s_ = new QCheckBox(QStringLiteral("Add mips to 1024x1024s"), this);
  chkMip1024s_->setObjectName("chkMip1024s");

  cmdScan_ = new QPushButton(QStringLiteral("Scan"), this);
  cmdScan_->setObjectName("cmdScan");
  cmdZelopDir_ = new QPushButton(QStringLiteral("Zelop!"), this);
  cmdZelopDir_->setObjectName("cmdZelopDir");

  connect(Drive1_, &QComboBox::currentIndexChanged, this, [this] { DriveChanged(); });
  connect(cmdScan_, &QPushButton::clicked, this, [this] { RunPass(false); });
  connect(cmdZelopDir_, &QPushButton::clicked, this, [this] { RunPass(true); });
  // clicked, not toggled: only the user's click asks; unchecking the box
  // after a No must not ask again.
  connect(chkMip1024s_, &QCheckBox::clicked, this,
          [this](bool checked) { Mip1024sClicked(checked); });
}

void frmZelopDir::ApplyLayout(const ZelopDirLayout& layout) {
  Drive1_->setGeometry(ToPixels(layout.drive1));
  Dir1_->setGeometry(ToPixels(layout.dir1));
  Text1_->setGeometry(ToPixels(layout.text1));
  Label1_->setGeometry(ToPixels(layout.label1));
  lblClear_->setGeometry(ToPixels(layout.lblClear));
  txtOutput_->setGeometry(ToPixels(layout.txtOutput));
  chkProcessSubdirs_->setGeometry(ToPixels(layout.chkProcessSubdirs));
  chkCompression_->setGeometry(ToPixels(layout.chkCompression));
  chkMip1024s_->setGeometry(ToPixels(layout.chkMip1024s));
  cmdScan_->setGeometry(ToPixels(layout.cmdScan));
  cmdZelopDir_->setGeometry(ToPixels(layout.cmdZelopDir));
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
  // The volume of the wanted folder, or the first one when none holds it.
  Drive1_->setCurrentIndex(std::max(Drive1_->findText(VolumeRootOf(wanted)), 0));
}

void frmZelopDir::ShowFolderTree(const QString& root, const QString& current) {
  const QString top = root.isEmpty() ? QDir::rootPath() : root;
  folders_->setRootPath(top);
  Dir1_->setRootIndex(folders_->index(top));
  const QModelIndex here = folders_->index(current);
  if (here.isValid()) {
    Dir1_->setCurrentIndex(here);
    Dir1_->scrollTo(here);
  } else {
    Dir1_->setCurrentIndex(folders_->index(top));
  }
}

QString frmZelopDir::currentFolder() const {
  const QModelIndex current = Dir1_->currentIndex();
  if (current.isValid()) return folders_->filePath(current);
  return folders_->rootPath();
}

void frmZelopDir::setCurrentFolder(const QString& path) {
  const QString absolute = QDir(path).absolutePath();
  const QString root = VolumeRootOf(absolute);
  if (!root.isEmpty()) {
    const QSignalBlocker quiet(Drive1_);
    Drive1_->setCurrentIndex(Drive1_->findText(root));
  }
  ShowFolderTree(root.isEmpty() ? Drive1_->currentText() : root, absolute);
}

void frmZelopDir::setVolumeSource(VolumeSource source) {
  volumeSource_ = std::move(source);
  FillDriveList(Drive1_->currentText());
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
  Dir1_->setEnabled(usable);
  if (usable) {
    Dir1_->raise();
  } else {
    Text1_->raise();
  }
  cmdScan_->setEnabled(usable);
  cmdZelopDir_->setEnabled(usable);
  chkProcessSubdirs_->setEnabled(usable);
  chkCompression_->setEnabled(usable);
  chkMip1024s_->setEnabled(usable);
}

void frmZelopDir::AppendToLog(std::string_view piece) {
  log_.Append(piece);
  QString shown = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
  // The text box breaks a line at LF alone; a CR would make a second break.
  shown.remove(QLatin1Char('\r'));
  QTextCursor end(txtOutput_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(shown);
}

void frmZelopDir::RepaintLog() {
  txtOutput_->moveCursor(QTextCursor::End);
  txtOutput_->ensureCursorVisible();
  // The pass holds the event loop, so the log is painted here or not at all.
  txtOutput_->repaint();
}

void frmZelopDir::RunPass(bool rebuild) {
  // A message box in the middle of a pass runs its own event loop; the
  // pass must not start again from inside it.
  if (passRunning_) return;
  passRunning_ = true;
  std::optional<Message> countsMessage;
  {
    WaitCursor hourglass;
    try {
      const PassSettings settings{chkProcessSubdirs_->isChecked(),
                                  ProcessSettings().AddMipsTo1024s};
      PassHooks hooks;
      hooks.log = [this](std::string_view piece) { AppendToLog(piece); };
      hooks.beforeFile = [this] {
        options_.compress = chkCompression_->isChecked();
        RepaintLog();
        return options_;
      };
      DirectoryPass pass(settings, messenger_, std::move(hooks));
      const std::string root = ToFileSystemPath(currentFolder());
      if (rebuild) {
        const PassCounts counts = pass.Zelop(root);
        countsMessage = ZelopCountsMessage(counts, log_.Characters());
      } else {
        const PassCounts counts = pass.Scan(root);
        countsMessage = ScanCountsMessage(counts, log_.Characters());
      }
    } catch (const std::exception& error) {
      // Every file's own failure is logged by the pass; what is left here is
      // the machine itself failing (memory, say). Say so and keep the window.
      countsMessage = Message{error.what(), Icon::Critical, Buttons::Ok, Answer::Ok};
    }
    RepaintLog();
  }
  // The counts are shown with the normal pointer, after the log is complete.
  if (countsMessage) messenger_.Show(*countsMessage);
  passRunning_ = false;
}

void frmZelopDir::Mip1024sClicked(bool checked) {
  const bool keep = dideroz::Mip1024sClicked(checked, messenger_, ProcessSettings());
  if (chkMip1024s_->isChecked() != keep) chkMip1024s_->setChecked(keep);
}

void frmZelopDir::ClearLog() {
  log_.Clear();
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
  if (passRunning_) {
    // Closing would delete the window under the running pass.
    event->ignore();
    return;
  }
  ProcessSettings().AddMipsTo1024s = true;
  if (mainWindow_) mainWindow_->show();
  event->accept();
}

frmZelopDir* OpenZelopDirWindow(QWidget* mainWindow, RebuildOptions& options,
                                Messenger& messenger) {
  auto* window = new frmZelopDir(mainWindow, options, messenger);
  window->show();
  if (mainWindow) mainWindow->hide();
  return window;
}

}  // namespace dideroz
