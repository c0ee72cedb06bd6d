// The directory window's folder list as a Qt widget: it draws the rows of
// the toolkit-free FolderList (ui/folder_list.h), a few pixels further in
// per level, and hands it every click, double click and key, so the row it
// shows as current is always the folder the passes use. Folders made or
// removed in the open folder show up as they come and go.
#ifndef DIDEROZ_GUI_FOLDER_LIST_VIEW_H_
#define DIDEROZ_GUI_FOLDER_LIST_VIEW_H_

#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QListWidget>
#include <QRect>
#include <QString>

#include "ui/folder_list.h"

class QFileSystemWatcher;
class QKeyEvent;

namespace dideroz {

class FolderListView : public QListWidget {
  Q_OBJECT

 public:
  explicit FolderListView(QWidget* parent = nullptr);

  // Shows the folders below `top` with `current` opened, selected and
  // scrolled into view; both are clean absolute paths.
  void ShowTree(const QString& top, const QString& current);
  // The selected row's folder: the one the passes start from.
  QString SelectedFolder() const;
  // The same folder as the system names it, for the pass.
  const std::string& SelectedPath() const { return folders_.SelectedPath(); }
  // Where the selected row's name is drawn, in the viewport.
  QRect SelectedNameRect() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Draws the rows and the selection as folders_ has them.
  void ShowRows();
  // A key for the folder list; false when the list does not use it.
  bool FolderKeyPressed(const QKeyEvent& key);

  class RowDelegate;

  FolderList folders_;
  std::vector<std::string> shownRows_;  // the paths the widget holds
  bool showingRows_ = false;
  QString typed_;  // a name being typed into the list
  QElapsedTimer typedAt_;
  RowDelegate* rowDelegate_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace dideroz

#endif  // DIDEROZ_GUI_FOLDER_LIST_VIEW_H_
