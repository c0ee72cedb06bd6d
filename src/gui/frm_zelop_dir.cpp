#include "gui/frm_zelop_dir.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeySequence>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextCursor>

#include "core/layout_units.h"
#include "gui/designed_places.h"
#include "gui/fit_font.h"
#include "gui/link_label.h"
#include "pass/mount_table.h"
#include "ui/pass_caption.h"

namespace dideroz {

namespace {

// File names are bytes on this system; the log keeps them as they are.
std::string ToFileSystemPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString FromFileSystemPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

constexpr int kLevelRole = Qt::UserRole + 1;

}  // namespace

// Draws a folder row a few pixels further in per level, the steps made
// smaller in a deep folder so that the deepest name keeps room to be read.
// The selection covers the icon and the name, as in the classic list.
class frmZelopDir::RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void setDeepest(int deepest) { deepest_ = deepest; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shifted = option;
    shifted.rect.setLeft(option.rect.left() + Indent(option, index));
    QStyledItemDelegate::paint(painter, shifted, index);
  }

  // No wider than the list: a long name is cut short, never scrolled to.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (const auto* view = qobject_cast<QAbstractItemView*>(parent())) {
      hint.setWidth(std::min(hint.width(), view->viewport()->width()));
    }
    return hint;
  }

  // Where the row's name goes within `rowRect`.
  QRect NameRect(const QRect& rowRect, const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.initFrom(qobject_cast<QWidget*>(parent()));
    option.rect = rowRect;
    initStyleOption(&option, index);
    option.rect.setLeft(rowRect.left() + Indent(option, index));
    const QWidget* view = qobject_cast<QWidget*>(parent());
    return view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
  }

 private:
  int Indent(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int step = std::max(4, option.fontMetrics.averageCharWidth());
    const int icon = option.decorationSize.width() + 6;  // with the style's margins
    // Room for a route's usual folder name ("TEXTURES") and the text's
    // margins, or two fifths of the list when it is wider.
    const int nameRoom =
        std::max(option.rect.width() * 2 / 5,
                 option.fontMetrics.horizontalAdvance(QStringLiteral("TEXTURES")) + 8);
    return RowIndent(index.data(kLevelRole).toInt(), deepest_, option.rect.width(), step, icon,
                     nameRoom);
  }

  int deepest_ = 0;
};

// The window's boxes as a messenger, for the rules that take one.
class frmZelopDir::BoxMessenger : public Messenger {
 public:
  explicit BoxMessenger(frmZelopDir& window) : window_(window) {}
  Answer Show(const Message& message) override { return window_.ShowBox(message); }

 private:
  frmZelopDir& window_;
};

// The hourglass over this window for as long as a pass runs, restored on
// every way out. Controls with a pointer of their own (the log's text
// pointer, the link's hand) are covered too; other windows and the message
// boxes keep their pointers.
class frmZelopDir::BusyPointer {
 public:
  explicit BusyPointer(QWidget& window) {
    Cover(window);
    const QList<QWidget*> children = window.findChildren<QWidget*>();
    for (QWidget* child : children) {
      if (child->testAttribute(Qt::WA_SetCursor)) Cover(*child);
    }
  }
  ~BusyPointer() {
    for (auto& [widget, own] : saved_) {
      if (widget.isNull()) continue;
      if (own) {
        widget->setCursor(*own);
      } else {
        widget->unsetCursor();
      }
    }
  }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  void Cover(QWidget& widget) {
    std::optional<QCursor> own;
    if (widget.testAttribute(Qt::WA_SetCursor)) own = widget.cursor();
    saved_.emplace_back(QPointer<QWidget>(&widget), std::move(own));
    widget.setCursor(Qt::WaitCursor);
  }

  std::vector<std::pair<QPointer<QWidget>, std::optional<QCursor>>> saved_;
};

// The loader's messages, from the pass's thread to the window's boxes and
// back. Once the window is going away every message gets its default
// answer, so the pass's thread never waits for a window that is gone.
class frmZelopDir::PassMessages : public Messenger {
 public:
  explicit PassMessages(frmZelopDir* window) : window_(window) {}

  Answer Show(const Message& message) override {
    std::promise<Answer> promise;
    std::future<Answer> answer = promise.get_future();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return message.defaultAnswer;
      pending_ = &promise;
      pendingDefault_ = message.defaultAnswer;
    }
    QMetaObject::invokeMethod(
        window_,
        [this, window = window_, message] {
          window->WhenNoBox([this, window, message] { Answered(window->ShowBox(message)); });
        },
        Qt::QueuedConnection);
    return answer.get();
  }

  void Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    if (pending_ != nullptr) {
      pending_->set_value(pendingDefault_);
      pending_ = nullptr;
    }
  }

 private:
  void Answered(Answer answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ != nullptr) {
      pending_->set_value(answer);
      pending_ = nullptr;
    }
  }

  frmZelopDir* window_;
  std::mutex mutex_;
  bool closed_ = false;
  std::promise<Answer>* pending_ = nullptr;
  Answer pendingDefault_ = Answer::Ok;
};

std::vector<VolumeState> SystemVolumes() {
  std::ifstream table("/proc/self/mountinfo");
  std::ostringstream text;
  text << table.rdbuf();
  const auto isFolder = [](const std::string& mountPoint) {
    std::error_code error;
    return std::filesystem::is_directory(mountPoint, error);
  };
  std::vector<VolumeState> volumes;
  for (const MountEntry& mount : UserFileSystems(ParseMountInfo(text.str()), isFolder)) {
    const QStorageInfo storage(QFile::decodeName(QByteArray::fromStdString(mount.mountPoint)));
    volumes.push_back(VolumeState{mount.mountPoint, storage.isValid() && storage.isReady(),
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
      volumeSource_(std::move(volumes)),
      boxes_(std::make_unique<BoxMessenger>(*this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  relay_ = new SessionRelay(this);
  connect(relay_, &SessionRelay::updatesWaiting, this, [this] { TakeUpdates(); },
          Qt::QueuedConnection);
  passMessages_ = std::make_unique<PassMessages>(this);
  session_ = std::make_unique<ZelopDirSession>(
      [relay = relay_] { emit relay->updatesWaiting(); });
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
  // unless the user confirms.
  ProcessSettings().AddMipsTo1024s = false;
}

frmZelopDir::~frmZelopDir() {
  // Only when the program goes down under a pass: let the files in flight
  // finish, answering what they ask with the defaults.
  passMessages_->Close();
  session_.reset();
}

void frmZelopDir::BuildControls() {
  Drive1_ = new QComboBox(this);
  Drive1_->setObjectName("Drive1");

  // The cover goes in first so that the folder list starts in front of it.
  Text1_ = new QPlainTextEdit(this);
  Text1_->setObjectName("Text1");
  Text1_->setReadOnly(true);

  Dir1_ = new QListWidget(this);
  Dir1_->setObjectName("Dir1");
  Dir1_->setSelectionMode(QAbstractItemView::SingleSelection);
  Dir1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Dir1_->setTextElideMode(Qt::ElideRight);
  Dir1_->setUniformItemSizes(true);
  Dir1_->setResizeMode(QListView::Adjust);
  rowDelegate_ = new RowDelegate(Dir1_);
  Dir1_->setItemDelegate(rowDelegate_);
  // Whatever the list widget does on its own (a click, a key it handles
  // itself), the folder list holds the selection and the widget shows it.
  connect(Dir1_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (showingRows_) return;
    if (row >= 0) folderList_.Select(static_cast<std::size_t>(row));
    ShowFolderRows();
  });
  connect(Dir1_, &QListWidget::itemSelectionChanged, this, [this] {
    if (!showingRows_) ShowFolderRows();
  });
  connect(Dir1_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    folderList_.OpenRow(static_cast<std::size_t>(Dir1_->row(item)));
    ShowFolderRows();
  });
  Dir1_->installEventFilter(this);
  // Folders made or removed in the open folder show up in the list.
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    folderList_.Refresh();
    ShowFolderRows();
  });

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
          [this](bool checked) { session_->SetCompressionChecked(checked); });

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
  folderList_.Show(ToFileSystemPath(top), ToFileSystemPath(QDir::cleanPath(current)));
  ShowFolderRows();
}

void frmZelopDir::ShowFolderRows() {
  const QSignalBlocker quiet(Dir1_);
  showingRows_ = true;
  const std::vector<FolderRow>& rows = folderList_.rows();
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  int deepest = 0;
  for (const FolderRow& row : rows) {
    paths.push_back(row.path);
    deepest = std::max(deepest, row.level);
  }
  const bool fresh = paths != shownRows_;
  if (fresh) {
    Dir1_->clear();
    const QStyle* look = Dir1_->style();
    for (const FolderRow& row : rows) {
      auto* item = new QListWidgetItem(FromFileSystemPath(row.name), Dir1_);
      item->setToolTip(FromFileSystemPath(row.path));
      item->setData(kLevelRole, row.level);
      item->setIcon(look->standardIcon(row.level == 0 ? QStyle::SP_DriveHDIcon
                                       : row.open     ? QStyle::SP_DirOpenIcon
                                                      : QStyle::SP_DirClosedIcon));
    }
    shownRows_ = std::move(paths);
    rowDelegate_->setDeepest(deepest);
    if (watcher_ != nullptr) {
      if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
      watcher_->addPath(FromFileSystemPath(folderList_.OpenPath()));
    }
  }
  const int selected = static_cast<int>(folderList_.selected());
  Dir1_->setCurrentRow(selected, QItemSelectionModel::ClearAndSelect);
  // A new listing shows the current folder amid its neighbours: the chain
  // above it and its subfolders below.
  Dir1_->scrollToItem(Dir1_->item(selected), fresh ? QAbstractItemView::PositionAtCenter
                                                   : QAbstractItemView::EnsureVisible);
  Dir1_->viewport()->update();
  showingRows_ = false;
}

bool frmZelopDir::FolderKeyPressed(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const int rowHeight = std::max(1, Dir1_->sizeHintForRow(0));
  const auto pageRows = static_cast<std::size_t>(std::max(1, Dir1_->viewport()->height() / rowHeight));
  std::optional<FolderKey> move;
  switch (key.key()) {
    case Qt::Key_Up: move = FolderKey::Up; break;
    case Qt::Key_Down: move = FolderKey::Down; break;
    case Qt::Key_PageUp: move = FolderKey::PageUp; break;
    case Qt::Key_PageDown: move = FolderKey::PageDown; break;
    case Qt::Key_Home: move = FolderKey::Home; break;
    case Qt::Key_End: move = FolderKey::End; break;
    case Qt::Key_Left:
    case Qt::Key_Backspace: move = FolderKey::Parent; break;
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Plus: move = FolderKey::Open; break;
    case Qt::Key_Minus: move = FolderKey::Fold; break;
    default: break;
  }
  if (move) {
    typed_.clear();
    folderList_.Press(*move, pageRows);
    ShowFolderRows();
    return true;
  }
  const QString text = key.text();
  if (text.isEmpty() || !text.at(0).isPrint() || (text.at(0).isSpace() && typed_.isEmpty())) {
    return false;
  }
  // Letters typed in quick succession spell a name, as in any list.
  if (!typedAt_.isValid() || typedAt_.elapsed() > QApplication::keyboardInputInterval()) {
    typed_.clear();
  }
  typedAt_.start();
  typed_ += text;
  if (!folderList_.Type(ToFileSystemPath(typed_)) && typed_.size() > 1) {
    // A name that no row starts with: start over from this letter.
    typed_ = text;
    folderList_.Type(ToFileSystemPath(typed_));
  }
  ShowFolderRows();
  return true;
}

QString frmZelopDir::currentFolder() const {
  return FromFileSystemPath(folderList_.SelectedPath());
}

QRect frmZelopDir::currentNameRect() const {
  QListWidgetItem* item = Dir1_->item(static_cast<int>(folderList_.selected()));
  if (item == nullptr) return QRect();
  return rowDelegate_->NameRect(Dir1_->visualItemRect(item), Dir1_->indexFromItem(item));
}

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

void frmZelopDir::AppendToLog(std::string_view piece) {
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
  if (session_->busy()) return;

  const PassSettings settings{chkProcessSubdirs_->isChecked(), ProcessSettings().AddMipsTo1024s,
                              passWorkers_};
  if (!session_->Start(rebuild ? PassKind::Zelop : PassKind::Scan,
                       ToFileSystemPath(currentFolder()), settings, options_,
                       chkCompression_->isChecked(), *passMessages_)) {
    return;
  }
  busy_ = std::make_unique<BusyPointer>(*this);
  escape_->setEnabled(true);
}

void frmZelopDir::TakeUpdates() {
  const ZelopDirSession::Update update = session_->TakeUpdates();
  if (!update.text.empty()) AppendToLog(update.text);
  if (update.compress) options_.compress = *update.compress;
  // In the caption: nothing in the window moves, and it shows in the task
  // bar while the window is behind others.
  if (update.caption && !update.ended) setWindowTitle(QString::fromStdString(*update.caption));
  // The end waits for a box that is open (the stop question, say).
  if (update.ended) WhenNoBox([this] { PassEnded(); });
}

void frmZelopDir::PassEnded() {
  const std::optional<Message> end = session_->Finish();
  escape_->setEnabled(false);
  setWindowTitle(QString::fromLatin1(kZelopDirCaption));
  // The counts come first, then the log shows its end and the pointer
  // comes back; the box has its own pointer meanwhile.
  if (end) ShowBox(*end);
  RepaintLog();
  busy_.reset();
  session_->EndShown();
  emit passFinished();
  if (session_->closeWhenEnded()) close();
}

void frmZelopDir::AskToStop(bool closing) {
  if (boxOpen_) return;
  const std::optional<Message> question = session_->StopQuestion(closing);
  if (!question) return;
  session_->AnswerStop(closing, ShowBox(*question));
}

void frmZelopDir::Mip1024sClicked(bool checked) {
  const bool keep = dideroz::Mip1024sClicked(checked, *boxes_, ProcessSettings());
  if (chkMip1024s_->isChecked() != keep) chkMip1024s_->setChecked(keep);
}

void frmZelopDir::ClearLog() {
  session_->ClearLog();
  txtOutput_->clear();
}

bool frmZelopDir::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Dir1_ && event->type() == QEvent::KeyPress) {
    if (FolderKeyPressed(*static_cast<QKeyEvent*>(event))) return true;
  }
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
  if (session_->busy()) {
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
