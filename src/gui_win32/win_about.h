// The About box drawn with Windows' own controls: title and version, the
// rights notice, the mail link (opened through the shell), the description,
// the terms, OK and "System Info..." (the tool found through the registry).
#ifndef DIDEROZ_GUI_WIN32_WIN_ABOUT_H_
#define DIDEROZ_GUI_WIN32_WIN_ABOUT_H_

#include <functional>
#include <string>

#include "core/messages.h"
#include "gui_win32/native_window.h"
#include "ui/native_rules.h"

namespace dideroz::win32 {

// A text value below HKEY_LOCAL_MACHINE, read as GetKeyValue reads it.
std::optional<std::string> MachineRegistryText(const std::string& key, const std::string& value);
// True when a directory search for `path` finds a file (not a folder).
bool FileFoundBySearch(const std::string& path);

struct AboutSeams {
  std::function<void(const std::string& link)> navigate;         // default: ShellExecuteW "open"
  std::function<bool(const std::string& program)> startProgram;  // default: CreateProcessW
  RegistryText registry = MachineRegistryText;
  FileFound found = FileFoundBySearch;
  int dpi = 0;
};

class AboutWindow final : public NativeWindow {
 public:
  // Shows the one About box, making it when none is open.
  static AboutWindow* Show(Messenger& messenger, AboutSeams seams = {});
  // The open box, or nullptr.
  static AboutWindow* Current();

  void ClickEmail();
  void ClickSysInfo();

 private:
  AboutWindow(Messenger& messenger, AboutSeams seams);
  ~AboutWindow() override;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

  Messenger& messenger_;
  AboutSeams seams_;
  HFONT linkFont_ = nullptr;
  HICON icon_ = nullptr;
};

}  // namespace dideroz::win32

#endif  // DIDEROZ_GUI_WIN32_WIN_ABOUT_H_
