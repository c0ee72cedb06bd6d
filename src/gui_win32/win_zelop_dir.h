// The directory window drawn with Windows' own controls: a drive list of
// the system's drive letters, a directory list drawn the classic way, the
// log, the check boxes and the two passes, which run on the pass session's
// thread (ui/zelop_dir_session.h); what they report comes back as posted
// messages and no control is touched from that thread.
#ifndef DIDEROZ_GUI_WIN32_WIN_ZELOP_DIR_H_
#define DIDEROZ_GUI_WIN32_WIN_ZELOP_DIR_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "gui_win32/native_window.h"
#include "ui/folder_list.h"
#include "ui/zelop_dir_session.h"

namespace dideroz::win32 {

// The system's drives: every letter in use, each with whether it is ready
// and the bytes available to this user; `chosen` is looked at closely, the
// others only listed.
std::vector<DriveState> SystemDrives(char chosen);

struct ZelopDirSeams {
  std::function<std::vector<DriveState>(char chosen)> drives = SystemDrives;
  std::string startFolder;  // empty: the current folder
  // Files a pass works at once; 0 for one per processor the process may run
  // on (its CPU affinity).
  int workers = 0;
  int dpi = 0;
};

// ZelopDirWindow: frmZelopDir, the directory window (zelop: rebuild the mip
// chain), drawn with Windows' own controls.
class ZelopDirWindow final : public NativeWindow {
 public:
  // Makes and shows a fresh window and hides `mainWindow` (which may be
  // null) until it closes. Keeps AddMipsTo1024s off while it is open,
  // unless its box is checked and confirmed.
  static ZelopDirWindow* Open(HWND mainWindow, RebuildOptions& options, Messenger& messenger,
                              ZelopDirSeams seams = {});

  // The folder the passes start from.
  const std::string& currentFolder() const { return folders_.OpenPath(); }
  void SetCurrentFolder(const std::string& path);
  void ChooseDrive(char letter);
  const ZelopDirSession& session() const { return *session_; }
  void RunPass(bool rebuild);
  void AskToStop(bool closing);

 private:
  ZelopDirWindow(HWND mainWindow, RebuildOptions& options, Messenger& messenger,
                 ZelopDirSeams seams);
  ~ZelopDirWindow() override;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height);
  void FillDriveList(char chosen);
  void DriveChanged();
  void SetDriveUsable(bool usable);
  void FillDirList();
  void DrawDirItem(const DRAWITEMSTRUCT& item);
  void TakeUpdates();
  void AppendToLog(const std::string& text);
  void ShowLogEnd();
  void Command(int id, int code);

  class PassMessenger;

  HWND mainWindow_;
  RebuildOptions& options_;
  Messenger& messenger_;
  ZelopDirSeams seams_;
  std::unique_ptr<PassMessenger> passMessenger_;
  std::unique_ptr<ZelopDirSession> session_;
  std::vector<char> letters_;
  // The 1024 rule for this window's passes: the box checked and confirmed.
  bool addMipsTo1024s_ = false;
  // The classic list: its open folder is the current one (a double click
  // or Enter opens a row; a single click only selects it).
  FolderList folders_;
  HFONT linkFont_ = nullptr;
};

}  // namespace dideroz::win32

#endif  // DIDEROZ_GUI_WIN32_WIN_ZELOP_DIR_H_
