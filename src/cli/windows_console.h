// How the command line on Windows finds out where it was started from. The
// program is built for the windows subsystem, so Explorer starts it without
// a console window; started from a console (cmd, PowerShell, a terminal),
// it joins that console and talks there as on a Linux terminal.
#ifndef DIDEROZ_CLI_WINDOWS_CONSOLE_H_
#define DIDEROZ_CLI_WINDOWS_CONSOLE_H_

namespace dideroz {

// Joins the console of the process that started this one, if it has one,
// for as long as the object lives: standard input, output and error that
// were not redirected go to it, and it shows UTF-8 text meanwhile (its own
// code page is given back at the end).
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
};

// True when the process runs on a desktop a person sees (an interactive
// window station), so that a message box reaches someone.
bool HasDesktop();

}  // namespace dideroz

#endif  // DIDEROZ_CLI_WINDOWS_CONSOLE_H_
