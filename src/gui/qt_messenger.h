// The messenger of the windows: a modal Qt message box per message.
#ifndef DIDEROZ_GUI_QT_MESSENGER_H_
#define DIDEROZ_GUI_QT_MESSENGER_H_

#include "core/messages.h"

namespace dideroz {

class QtMessenger : public Messenger {
 public:
  // Shows a QMessageBox titled kAppTitle, over the active window if any, and
  // waits for the user. Closing the box picks No for a Yes/No question.
  Answer Show(const Message& message) override;
};

}  // namespace dideroz

#endif  // DIDEROZ_GUI_QT_MESSENGER_H_
