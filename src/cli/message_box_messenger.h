// The messenger of the command line on Windows when it was started from the
// desktop (a texture dropped on the program, or "Open with"): the system's
// own message boxes, with no toolkit behind them.
#ifndef DIDEROZ_CLI_MESSAGE_BOX_MESSENGER_H_
#define DIDEROZ_CLI_MESSAGE_BOX_MESSENGER_H_

#include "core/messages.h"

namespace dideroz {

// The box's icon, buttons and default button for MessageBoxW.
unsigned int MessageBoxStyle(const Message& message);

// The answer for what MessageBoxW returned. A question whose box could not
// be shown (0 or less) is answered No: nothing is changed without the user's word.
Answer AnswerFromMessageBox(int result, const Message& message);

class MessageBoxMessenger : public Messenger {
 public:
  // Shows a modal box titled "DiderOz" and waits for the user. A box the
  // system cannot show is written to standard error instead.
  Answer Show(const Message& message) override;
};

}  // namespace dideroz

#endif  // DIDEROZ_CLI_MESSAGE_BOX_MESSENGER_H_
