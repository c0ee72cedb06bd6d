// How the command line on Windows finds out where it was started from. The
// program is built for the windows subsystem, so Explorer starts it without
// a console window; started from a console (cmd, PowerShell, a terminal),
// it joins that console and talks there as on a Linux terminal.
#ifndef DIDEROZ_CLI_WINDOWS_CONSOLE_H_
#define DIDEROZ_CLI_WINDOWS_CONSOLE_H_

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string_view>

namespace dideroz {

// The length of the longest start of `text` that ends with a whole UTF-8
// character: what can go to the console now; the rest waits for its bytes.
std::size_t CompleteUtf8Length(std::string_view text);

// Joins the console of the process that started this one, if it has one,
// for as long as the object lives: standard input, output and error that
// were not redirected go to it. Text for std::cout and std::cerr that goes
// to a console is written there as UTF-16 (WriteConsoleW), so every letter
// shows whatever the console's code page; text to a file or a pipe stays
// the program's UTF-8 bytes.
class ParentConsole {
 public:
  ParentConsole();
  ~ParentConsole();
  ParentConsole(const ParentConsole&) = delete;
  ParentConsole& operator=(const ParentConsole&) = delete;

  // True when the process has a console to talk on: the parent's, or one
  // its standard streams already lead to.
  bool present() const { return present_; }

 private:
  bool present_ = false;
  unsigned int savedOutputCodePage_ = 0;
  std::unique_ptr<std::streambuf> outBuffer_;
  std::unique_ptr<std::streambuf> errBuffer_;
  std::streambuf* savedOut_ = nullptr;
  std::streambuf* savedErr_ = nullptr;
};

// True when standard output leads somewhere (a console, a file or a pipe).
bool StandardOutputConnected();

// True when the process runs on a desktop a person sees (an interactive
// window station), so that a message box reaches someone.
bool HasDesktop();

}  // namespace dideroz

#endif  // DIDEROZ_CLI_WINDOWS_CONSOLE_H_
