#include "gui/folder_list_view.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

namespace dideroz {

namespace {

// File names are bytes on this system; the list keeps them as they are.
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
class FolderListView::RowDelegate : public QStyledItemDelegate {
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

FolderListView::FolderListView(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideRight);
  setUniformItemSizes(true);
  setResizeMode(QListView::Adjust);
  rowDelegate_ = new RowDelegate(this);
  setItemDelegate(rowDelegate_);
  // Whatever the list widget does on its own (a click, a key it handles
  // itself), the folder list holds the selection and the widget shows it.
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (showingRows_) return;
    if (row >= 0) folders_.Select(static_cast<std::size_t>(row));
    ShowRows();
  });
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (!showingRows_) ShowRows();
  });
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    folders_.OpenRow(static_cast<std::size_t>(row(item)));
    ShowRows();
  });
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    folders_.Refresh();
    ShowRows();
  });
}

void FolderListView::ShowTree(const QString& top, const QString& current) {
  folders_.Show(ToFileSystemPath(top), ToFileSystemPath(current));
  ShowRows();
}

QString FolderListView::SelectedFolder() const {
  return FromFileSystemPath(folders_.SelectedPath());
}

QRect FolderListView::SelectedNameRect() const {
  QListWidgetItem* selected = item(static_cast<int>(folders_.selected()));
  if (selected == nullptr) return QRect();
  return rowDelegate_->NameRect(visualItemRect(selected), indexFromItem(selected));
}

void FolderListView::ShowRows() {
  const QSignalBlocker quiet(this);
  showingRows_ = true;
  const std::vector<FolderRow>& rows = folders_.rows();
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  int deepest = 0;
  for (const FolderRow& row : rows) {
    paths.push_back(row.path);
    deepest = std::max(deepest, row.level);
  }
  const bool fresh = paths != shownRows_;
  if (fresh) {
    clear();
    const QStyle* look = style();
    for (const FolderRow& row : rows) {
      auto* entry = new QListWidgetItem(FromFileSystemPath(row.name), this);
      entry->setToolTip(FromFileSystemPath(row.path));
      entry->setData(kLevelRole, row.level);
      entry->setIcon(look->standardIcon(row.level == 0 ? QStyle::SP_DriveHDIcon
                                        : row.open     ? QStyle::SP_DirOpenIcon
                                                       : QStyle::SP_DirClosedIcon));
    }
    shownRows_ = std::move(paths);
    rowDelegate_->setDeepest(deepest);
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    watcher_->addPath(FromFileSystemPath(folders_.OpenPath()));
  }
  const int selected = static_cast<int>(folders_.selected());
  setCurrentRow(selected, QItemSelectionModel::ClearAndSelect);
  // A new listing shows the current folder amid its neighbours: the chain
  // above it and its subfolders below.
  scrollToItem(item(selected), fresh ? QAbstractItemView::PositionAtCenter
                                     : QAbstractItemView::EnsureVisible);
  viewport()->update();
  showingRows_ = false;
}

void FolderListView::keyPressEvent(QKeyEvent* event) {
  if (FolderKeyPressed(*event)) return;
  QListWidget::keyPressEvent(event);
}

bool FolderListView::FolderKeyPressed(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const int rowHeight = std::max(1, sizeHintForRow(0));
  const auto pageRows = static_cast<std::size_t>(std::max(1, viewport()->height() / rowHeight));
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
    folders_.Press(*move, pageRows);
    ShowRows();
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
  if (!folders_.Type(ToFileSystemPath(typed_)) && typed_.size() > 1) {
    // A name that no row starts with: start over from this letter.
    typed_ = text;
    folders_.Type(ToFileSystemPath(typed_));
  }
  ShowRows();
  return true;
}

}  // namespace dideroz
