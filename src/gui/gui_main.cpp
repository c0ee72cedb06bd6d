// The windows' executable, started by `dideroz` when a window or a message
// box is to be shown: without arguments it opens the main window, with
// "--open FILE" the main window with FILE in its path box; with a texture's
// path and options it runs the described command line and answers in
// message boxes.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "core/platform.h"
#include "core/settings.h"
#include "gui/app_icon.h"
#include "gui/interactive_start.h"
#include "gui/qt_messenger.h"

int main(int argc, char** argv) {
  using namespace dideroz;
  // Before anything can be rebuilt: an interrupt removes what a rebuild in
  // progress has written so far.
  InstallInterruptCleanup();
  ResetSettings();
  const std::vector<std::string> tokens = TokensFromArguments(argc, argv);
  const auto onTerminal = [&tokens] {
    return RunOnTerminal(tokens, ProcessSettings(), std::cin, std::cout, std::cerr,
                         StandardInputIsTerminal());
  };
  if (!HasDisplay()) return onTerminal();

  // The command line is the program's own: Qt sees only the program name,
  // so a texture path that looks like one of Qt's options stays a path.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  // A display that is named but cannot be reached (a stale DISPLAY) would
  // make Qt abort; with the offscreen platform as the last choice it comes
  // up, and the run carries on as if there were no display at all.
  const bool chooseOwnPlatform = !qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
  if (chooseOwnPlatform) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                   ? QByteArray("xcb;offscreen")
                                   : QByteArray("wayland;xcb;offscreen"));
  }
  QApplication application(qtArgc, qtArgv);
  if (chooseOwnPlatform) qunsetenv("QT_QPA_PLATFORM");  // not for the programs we start
  if (chooseOwnPlatform && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    return onTerminal();
  }
  QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  QApplication::setWindowIcon(ProgramIcon());
  // Ties the windows to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(DIDEROZ_APP_ID));
  QtMessenger messenger;
  const std::optional<std::string> pathToOpen = PathToOpen(tokens);
  if (!pathToOpen) {
    if (const std::optional<int> status =
            ProcessCommandLine(tokens, ProcessSettings(), messenger)) {
      return *status;
    }
  }
  RebuildOptions options;
  const std::unique_ptr<Form1> form =
      ShowMainWindow(options, messenger, pathToOpen.value_or(std::string()));
  return QApplication::exec();
}
