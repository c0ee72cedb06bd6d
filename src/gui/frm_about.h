// The About box: title and version, rights, a mail link, what the program
// accepts, the terms of use, and a button that starts a system information
// tool.
#ifndef DIDEROZ_GUI_FRM_ABOUT_H_
#define DIDEROZ_GUI_FRM_ABOUT_H_

#include <functional>
#include <string>

#include <QDialog>

#include "core/messages.h"

class QLabel;
class QPushButton;

namespace dideroz {

// frmAbout: the About box.
class frmAbout : public QDialog {
  Q_OBJECT

 public:
  // `messenger` shows the unavailable message and must outlive the box.
  explicit frmAbout(Messenger& messenger, QWidget* parent = nullptr);

  // Opens the link `NavTo` with the desktop's handler.
  static void Navigate(const std::string& NavTo);

  // Replaces Navigate, so a test can see the link without a mail program.
  void SetNavigator(std::function<void(const std::string&)> navigator);

  // Starts the first system information tool found on PATH, without
  // waiting for it, or shows "System Information Is Unavailable At This Time".
  void StartSysInfo();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Messenger& messenger_;
  std::function<void(const std::string&)> navigator_;
  QLabel* lblEmail_ = nullptr;  // the contact address, a mail link
};

}  // namespace dideroz

#endif  // DIDEROZ_GUI_FRM_ABOUT_H_
