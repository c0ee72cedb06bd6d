// frmZelopDir: the directory window (zelop: rebuild the mip chain). Pick a
// volume and a folder, then scan every .ace file there or rebuild them all.
// The passes themselves live in zelop_dir_pass.h, their session (the
// thread, the stop questions, the end) in ui/zelop_dir_session.h, seen from
// here as a RunningPass that signals what the pass reports; the folder list
// is a FolderListView over ui/folder_list.h, the volumes come from
// pass/mount_table.h. This window only shows what they report. A pass runs
// on a thread of its own, its files on as many workers as the process may
// use processors (its CPU affinity), so the window stays responsive.
#ifndef DIDEROZ_GUI_FRM_ZELOP_DIR_H_
#define DIDEROZ_GUI_FRM_ZELOP_DIR_H_

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "core/messages.h"
#include "core/settings.h"
#include "pass/mount_table.h"
#include "pass/zelop_dir_pass.h"
#include "ui/folder_list.h"
#include "ui/zelop_dir_geometry.h"
#include "ui/zelop_dir_session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShortcut;

namespace dideroz {

class BusyPointer;
class FolderListView;
class RunningPass;

// The mounted volumes, each by its root path, as the drive list shows them.
using VolumeSource = std::function<std::vector<VolumeState>()>;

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
  // drive list. Keeps AddMipsTo1024s off for as long as the window is open,
  // unless its box is checked and confirmed.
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
  const PassLog& log() const;

  // True from the start of a pass until its end has been shown, the count
  // message included.
  bool passRunning() const;
  // Files a pass works at once: 0 (the default) for one per processor the
  // process may run on (its CPU affinity).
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

  void DriveChanged();
  void SetDriveUsable(bool usable);
  void RunPass(bool rebuild);
  void PassEnded();
  // Asks whether to stop the running pass; `closing` when the user wants
  // the window closed.
  void AskToStop(bool closing);
  void Mip1024sClicked(bool checked);
  void ClearLog();

  void AppendToLog(const QString& piece);
  void RepaintLog();

  // Shows a box through the messenger, one at a time: whatever wants a box
  // while one is open waits in `afterBox_` until it is closed.
  Answer ShowBox(const Message& message);
  void WhenNoBox(std::function<void()> action);

  class BoxMessenger;

  QPointer<QWidget> mainWindow_;
  RebuildOptions& options_;
  Messenger& messenger_;
  VolumeSource volumeSource_;
  std::vector<VolumeState> volumes_;  // as the drive list shows them
  bool followLog_ = true;  // the log shows its last lines as it grows
  int passWorkers_ = 0;
  // The 1024 rule for this window's passes: the box checked and confirmed.
  bool addMipsTo1024s_ = false;
  // One pass at a time, and the log every pass appends to.
  std::unique_ptr<RunningPass> pass_;
  // The hourglass, from a pass's start until its end has been shown.
  std::unique_ptr<BusyPointer> busy_;
  bool boxOpen_ = false;
  std::deque<std::function<void()>> afterBox_;
  std::unique_ptr<BoxMessenger> boxes_;

  QComboBox* Drive1_ = nullptr;  // the volumes
  // The folders of the chosen volume; its selection is the passes' folder.
  FolderListView* Dir1_ = nullptr;
  QPlainTextEdit* Text1_ = nullptr;   // the blank cover over Dir1 for an unusable volume
  QLabel* Label1_ = nullptr;          // "Output Log:"
  QLabel* lblClear_ = nullptr;        // the link that empties the log
  QPlainTextEdit* txtOutput_ = nullptr;  // the log
  QCheckBox* chkProcessSubdirs_ = nullptr;  // the passes go into subfolders too
  QCheckBox* chkCompression_ = nullptr;     // compress the rebuilt files
  QCheckBox* chkMip1024s_ = nullptr;        // admit 1024 x 1024 textures without mips
  QPushButton* cmdScan_ = nullptr;          // the scan: what a rebuild would take
  QPushButton* cmdZelopDir_ = nullptr;      // the rebuild of every texture found
  QShortcut* escape_ = nullptr;
};

// Opens a fresh directory window (deleted when it closes) and hides the main
// window until then. Returns the window.
frmZelopDir* OpenZelopDirWindow(QWidget* mainWindow, RebuildOptions& options,
                                Messenger& messenger, VolumeSource volumes = &SystemVolumes);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_FRM_ZELOP_DIR_H_
