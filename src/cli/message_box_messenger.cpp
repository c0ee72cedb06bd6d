#include "cli/message_box_messenger.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "core/platform.h"

namespace dideroz {

unsigned int MessageBoxStyle(const Message& message) {
  // A program started from Explorer has no window of its own: the box must
  // come to the front by itself.
  UINT style = MB_SETFOREGROUND;
  switch (message.icon) {
    case Icon::None:
      break;
    case Icon::Information:
      style |= MB_ICONINFORMATION;
      break;
    case Icon::Exclamation:
      style |= MB_ICONEXCLAMATION;
      break;
    case Icon::Critical:
      style |= MB_ICONERROR;
      break;
  }
  if (message.buttons == Buttons::YesNo) {
    style |= MB_YESNO | (message.defaultAnswer == Answer::No ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
  } else {
    style |= MB_OK;
  }
  return style;
}

Answer AnswerFromMessageBox(int result, const Message& message) {
  if (message.buttons == Buttons::YesNo) return result == IDYES ? Answer::Yes : Answer::No;
  return Answer::Ok;
}

Answer MessageBoxMessenger::Show(const Message& message) {
  // Owned by the window in front, when the program shows one: it waits
  // for the box as the box waits for the user.
  const int result = ::MessageBoxW(::GetActiveWindow(), WideFromUtf8(message.text).c_str(),
                                   WideFromUtf8(kAppTitle).c_str(), MessageBoxStyle(message));
  if (result <= 0) {
    // No desktop to show it on (0, or -1 from some systems): the text still
    // goes where a log may catch it.
    std::fprintf(stderr, "%s\n", message.text.c_str());
    std::fflush(stderr);
  }
  return AnswerFromMessageBox(result, message);
}

}  // namespace dideroz
