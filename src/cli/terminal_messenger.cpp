#include "cli/terminal_messenger.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <string>

namespace dideroz {

namespace {

// Message texts use CR LF between lines, as the boxes do; a terminal or a
// log file wants plain line feeds.
std::string TerminalText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result.push_back(text[i]);
  }
  return result;
}

// A reply without surrounding white space, in lower case.
std::string NormalisedReply(const std::string& text) {
  const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
  const auto first = std::find_if(text.begin(), text.end(), notBlank);
  const auto last = std::find_if(text.rbegin(), text.rend(), notBlank).base();
  if (first >= last) return {};
  std::string result(first, last);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return result;
}

}  // namespace

TerminalMessenger::TerminalMessenger(std::istream& in, std::ostream& out,
                                     std::ostream& err, bool inIsTerminal)
    : in_(in), out_(out), err_(err), inIsTerminal_(inIsTerminal) {}

Answer TerminalMessenger::Show(const Message& message) {
  const bool isWarning =
      message.icon == Icon::Exclamation || message.icon == Icon::Critical;
  std::ostream& stream = isWarning ? err_ : out_;
  // A question goes where the user sees it even when the output is
  // redirected: to standard error.
  if (message.buttons == Buttons::YesNo) return Ask(message, err_);
  stream << TerminalText(message.text) << '\n';
  stream.flush();
  return Answer::Ok;
}

// Each prompt goes out in one write: a terminal echoes a reply typed ahead
// as soon as it arrives, and between two writes it would split the question.
Answer TerminalMessenger::Ask(const Message& message, std::ostream& stream) {
  const bool yesByDefault = message.defaultAnswer == Answer::Yes;
  const std::string choices = yesByDefault ? " [Y/n] " : " [y/N] ";
  const std::string question = TerminalText(message.text) + choices;
  if (!inIsTerminal_) {
    stream << question + "no (no terminal to answer on)\n";
    stream.flush();
    return Answer::No;
  }
  stream << question;
  stream.flush();
  std::string line;
  while (std::getline(in_, line)) {
    const std::string reply = NormalisedReply(line);
    if (reply.empty()) return yesByDefault ? Answer::Yes : Answer::No;
    if (reply == "y" || reply == "yes") return Answer::Yes;
    if (reply == "n" || reply == "no") return Answer::No;
    stream << "Please answer y or n." + choices;
    stream.flush();
  }
  // The input ended before an answer came.
  stream << '\n';
  stream.flush();
  return Answer::No;
}

}  // namespace dideroz
