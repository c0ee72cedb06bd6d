// The start of the process: the settings, then the command line; an empty
// command line starts the main window.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "cli/terminal_messenger.h"
#include "core/platform.h"
#include "core/settings.h"

#ifdef DIDEROZ_HAVE_GUI
#include <QApplication>

#include "gui/app_icon.h"
#include "gui/form1.h"
#include "gui/frm_zelop_dir.h"
#include "gui/qt_messenger.h"
#include "gui/viewer_form.h"
#endif

int main(int argc, char** argv) {
  using namespace dideroz;
  ResetSettings();
  const std::vector<std::string> tokens = TokensFromArguments(argc, argv);

#ifdef DIDEROZ_HAVE_GUI
  if (HasDisplay()) {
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
      return RunOnTerminal(tokens, ProcessSettings(), std::cin, std::cout, std::cerr,
                           StandardInputIsTerminal());
    }
    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    QApplication::setWindowIcon(ProgramIcon());
    QtMessenger messenger;
    if (const std::optional<int> status =
            ProcessCommandLine(tokens, ProcessSettings(), messenger)) {
      return *status;
    }
    RebuildOptions options;
    Form1 form(options, messenger);
    form.SetHooks(Form1Hooks{
        [&form, &options, &messenger] { OpenZelopDirWindow(&form, options, messenger); },
        [&messenger](const std::string& path) { OpenMipViewer(path, messenger); }});
    form.show();
    return QApplication::exec();
  }
#else
  if (tokens.empty()) {
    std::cerr << "DiderOz: this build has no windows; give a texture's path to rebuild it "
                 "from the command line.\n";
    return 1;
  }
#endif
  return RunOnTerminal(tokens, ProcessSettings(), std::cin, std::cout, std::cerr,
                       StandardInputIsTerminal());
}
