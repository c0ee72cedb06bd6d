// The messenger of a run without a display: each message becomes text on
// the terminal, and a Yes/No question is asked there when it can be.
#ifndef DIDEROZ_CLI_TERMINAL_MESSENGER_H_
#define DIDEROZ_CLI_TERMINAL_MESSENGER_H_

#include <iosfwd>

#include "core/messages.h"

namespace dideroz {

class TerminalMessenger : public Messenger {
 public:
  // Information and plain messages go to `out`, exclamations, critical ones
  // and questions to `err` (where the user sees a question even when the
  // output goes to a file). A question is read from `in` only when `inIsTerminal`;
  // otherwise nobody can answer it and the answer is No. The streams must
  // outlive the messenger.
  TerminalMessenger(std::istream& in, std::ostream& out, std::ostream& err,
                    bool inIsTerminal);

  Answer Show(const Message& message) override;

 private:
  Answer Ask(const Message& message, std::ostream& stream);

  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  bool inIsTerminal_;
};

}  // namespace dideroz

#endif  // DIDEROZ_CLI_TERMINAL_MESSENGER_H_
