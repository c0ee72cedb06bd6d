// The one way the program talks to its user. The core, the command line and
// the windows describe a message; a front end shows it (a Qt box, a line on
// the terminal, or a scripted answer in a test) and reports the button.
#ifndef DIDEROZ_CORE_MESSAGES_H_
#define DIDEROZ_CORE_MESSAGES_H_

#include <string>

namespace dideroz {

// Every message box carries this title.
inline constexpr const char* kAppTitle = "DiderOz";

enum class Icon { None, Information, Exclamation, Critical };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

struct Message {
  std::string text;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  // The button that Enter picks; for OK boxes always Ok.
  Answer defaultAnswer = Answer::Ok;
};

class Messenger {
 public:
  virtual ~Messenger() = default;
  // Shows the message and waits for the user; returns the button chosen.
  virtual Answer Show(const Message& message) = 0;
};

// Shows nothing and answers every message with its default: for tools and
// benchmarks that run without a user.
class DefaultAnswerMessenger : public Messenger {
 public:
  Answer Show(const Message& message) override { return message.defaultAnswer; }
};

// Shorthand for a message with a single OK button.
inline Answer ShowOk(Messenger& messenger, std::string text, Icon icon = Icon::None) {
  return messenger.Show(Message{std::move(text), icon, Buttons::Ok, Answer::Ok});
}

}  // namespace dideroz

#endif  // DIDEROZ_CORE_MESSAGES_H_
