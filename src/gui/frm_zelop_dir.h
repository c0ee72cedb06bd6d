// The directory window: pick a volume and a folder, then scan every .ace
// file there or rebuild them all. The passes themselves live in
// zelop_dir_pass.h, their session (the thread, the stop questions, the end)
// in ui/zelop_dir_session.h, the folder list's rows and moves in
// ui/folder_list.h; this window only shows what they report. A pass runs on
// a thread of its own, its files on every core, so the window stays
// responsive; what the pass reports reaches the window as queued calls.
#ifndef DIDEROZ_GUI_FRM_ZELOP_DIR_H_
#define DIDEROZ_GUI_FRM_ZELOP_DIR_H_

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "pass/zelop_dir_pass.h"
#include "core/messages.h"
#include "core/settings.h"
#include "ui/folder_list.h"
#include "ui/zelop_dir_geometry.h"
#include "ui/zelop_dir_session.h"

class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QKeyEvent;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QShortcut;

namespace dideroz {

// Carries the pass session's call that updates wait, made on the pass's
// thread, to the window's thread as a queued signal.
class SessionRelay : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void updatesWaiting();
};

// The mounted volumes, each by its root path, as the drive list shows them.
using VolumeSource = std::function<std::vector<VolumeState>()>;
// The system's volumes a user keeps files on (see UserFileSystems), sorted
// by root path. None where the system has no mount table to read.
std::vector<VolumeState> SystemVolumes();

// The controls carry their design names as object names (Drive1, Dir1,
// Text1, Label1, lblClear, txtOutput, chkProcessSubdirs, chkCompression,
// chkMip1024s, cmdScan, cmdZelopDir).
class frmZelopDir : public QWidget {
  Q_OBJECT

 public:
  // `mainWindow` is shown again when this window closes (it may be null).
  // `options` are the rebuild options shared with the main window; the
  // compression box is copied into them before each file. `messenger`
  // shows every message and must outlive the window. `volumes` fills the
  // drive list. Turns AddMipsTo1024s off for as long as the window is open.
  frmZelopDir(QWidget* mainWindow, RebuildOptions& options, Messenger& messenger,
              VolumeSource volumes = &SystemVolumes, QWidget* parent = nullptr);
  ~frmZelopDir() override;

  // The folder the passes start from: the one the folder list shows as
  // current (selected).
  QString currentFolder() const;
  // Moves the folder list to `path`, choosing the volume it lies on (or no
  // volume when none listed holds it: the list then starts at the top of
  // the tree). The folder is opened, selected and scrolled into view.
  void setCurrentFolder(const QString& path);
  // Where the selected row's name is drawn, in the folder list's viewport.
  QRect currentNameRect() const;

  // Replaces where the drive list comes from and fills it anew; the chosen
  // volume stays chosen when it is still listed.
  void setVolumeSource(VolumeSource source);

  // The log as the passes wrote it, with CR LF line ends.
  const PassLog& log() const { return session_->log(); }

  // True from the start of a pass until its end has been shown, the count
  // message included.
  bool passRunning() const { return session_->busy(); }
  // Files a pass works at once: 0 (the default) for one per core.
  void setPassWorkers(int workers) { passWorkers_ = workers; }

 signals:
  // A pass has ended and the window is idle again.
  void passFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ApplyLayout(const ZelopDirLayout& layout);
  // Lists the volumes anew and chooses the one that holds `wanted`, or
  // none.
  void FillDriveList(const QString& wanted);
  QString VolumeRootOf(const QString& path) const;
  // Shows the folders of `root` with `current` opened, selected and
  // scrolled into view.
  void ShowFolderTree(const QString& root, const QString& current);
  // Draws the folder list's rows and selection as folderList_ has them.
  void ShowFolderRows();
  // A key pressed in the folder list; false when the list does not use it.
  bool FolderKeyPressed(const QKeyEvent& key);

  void DriveChanged();
  void SetDriveUsable(bool usable);
  void RunPass(bool rebuild);
  // Shows what the pass's thread has reported since the last call.
  void TakeUpdates();
  void PassEnded();
  // Asks whether to stop the running pass; `closing` when the user wants
  // the window closed.
  void AskToStop(bool closing);
  void Mip1024sClicked(bool checked);
  void ClearLog();

  void AppendToLog(std::string_view piece);
  void RepaintLog();

  // Shows a box through the messenger, one at a time: whatever wants a box
  // while one is open waits in `afterBox_` until it is closed.
  Answer ShowBox(const Message& message);
  void WhenNoBox(std::function<void()> action);

  class BoxMessenger;
  class PassMessages;
  class BusyPointer;

  QPointer<QWidget> mainWindow_;
  RebuildOptions& options_;
  Messenger& messenger_;
  VolumeSource volumeSource_;
  std::vector<VolumeState> volumes_;  // as the drive list shows them
  bool followLog_ = true;  // the log shows its last lines as it grows
  int passWorkers_ = 0;
  SessionRelay* relay_ = nullptr;
  // The loader's messages from the pass's thread; it outlives every pass.
  std::unique_ptr<PassMessages> passMessages_;
  std::unique_ptr<ZelopDirSession> session_;
  // The hourglass, from a pass's start until its end has been shown.
  std::unique_ptr<BusyPointer> busy_;
  bool boxOpen_ = false;
  std::deque<std::function<void()>> afterBox_;
  std::unique_ptr<BoxMessenger> boxes_;
  // What the folder list shows; its selection is the passes' folder.
  FolderList folderList_;
  std::vector<std::string> shownRows_;  // the paths the list widget holds
  bool showingRows_ = false;
  QString typed_;  // a name being typed into the list
  QElapsedTimer typedAt_;
  class RowDelegate;
  RowDelegate* rowDelegate_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;

  QComboBox* Drive1_ = nullptr;
  QListWidget* Dir1_ = nullptr;
  QPlainTextEdit* Text1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* lblClear_ = nullptr;
  QPlainTextEdit* txtOutput_ = nullptr;
  QCheckBox* chkProcessSubdirs_ = nullptr;
  QCheckBox* chkCompression_ = nullptr;
  QCheckBox* chkMip1024s_ = nullptr;
  QPushButton* cmdScan_ = nullptr;
  QPushButton* cmdZelopDir_ = nullptr;
  QShortcut* escape_ = nullptr;
};

// Opens a fresh directory window (deleted when it closes) and hides the main
// window until then. Returns the window.
frmZelopDir* OpenZelopDirWindow(QWidget* mainWindow, RebuildOptions& options,
                                Messenger& messenger, VolumeSource volumes = &SystemVolumes);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_FRM_ZELOP_DIR_H_
