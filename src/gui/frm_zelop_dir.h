// The directory window: pick a volume and a folder, then scan every .ace
// file there or rebuild them all. The passes themselves live in
// zelop_dir_pass.h; this window only shows what they report.
#ifndef DIDEROZ_GUI_FRM_ZELOP_DIR_H_
#define DIDEROZ_GUI_FRM_ZELOP_DIR_H_

#include <functional>
#include <string_view>
#include <vector>

#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "pass/zelop_dir_pass.h"
#include "core/messages.h"
#include "core/settings.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace dideroz {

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
  // the tree). The folder is selected, opened and scrolled into view.
  void setCurrentFolder(const QString& path);

  // Replaces where the drive list comes from and fills it anew; the chosen
  // volume stays chosen when it is still listed.
  void setVolumeSource(VolumeSource source);

  // The log as the passes wrote it, with CR LF line ends.
  const PassLog& log() const { return log_; }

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
  // Shows the tree of `root` (the root itself as its one top item) with
  // `current` selected, opened and scrolled into view.
  void ShowFolderTree(const QString& root, const QString& current);
  void HideOtherTops(const QModelIndex& parent, int first, int last);
  void RevealCurrent();
  void ListChanged();
  void KeepCurrentSelected();
  void FolderCollapsed(const QModelIndex& folder);

  void DriveChanged();
  void SetDriveUsable(bool usable);
  void RunPass(bool rebuild);
  void Mip1024sClicked(bool checked);
  void ClearLog();

  void AppendToLog(std::string_view piece);
  void RepaintLog();

  QPointer<QWidget> mainWindow_;
  RebuildOptions& options_;
  Messenger& messenger_;
  VolumeSource volumeSource_;
  std::vector<VolumeState> volumes_;  // as the drive list shows them
  PassLog log_;
  bool passRunning_ = false;
  // The folder list's one top item: the chosen volume's root.
  QPersistentModelIndex top_;
  // The current folder is kept in view while the list loads, until the
  // user takes the list over.
  bool revealing_ = false;
  bool revealQueued_ = false;

  QComboBox* Drive1_ = nullptr;
  QTreeView* Dir1_ = nullptr;
  QFileSystemModel* folders_ = nullptr;
  QPlainTextEdit* Text1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* lblClear_ = nullptr;
  QPlainTextEdit* txtOutput_ = nullptr;
  QCheckBox* chkProcessSubdirs_ = nullptr;
  QCheckBox* chkCompression_ = nullptr;
  QCheckBox* chkMip1024s_ = nullptr;
  QPushButton* cmdScan_ = nullptr;
  QPushButton* cmdZelopDir_ = nullptr;
};

// Opens a fresh directory window (deleted when it closes) and hides the main
// window until then. Returns the window.
frmZelopDir* OpenZelopDirWindow(QWidget* mainWindow, RebuildOptions& options,
                                Messenger& messenger, VolumeSource volumes = &SystemVolumes);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_FRM_ZELOP_DIR_H_
