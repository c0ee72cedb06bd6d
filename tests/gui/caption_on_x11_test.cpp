// The directory window's caption during a pass, as the X server holds it
// for the window manager to draw: the progress first, then the window's own
// name; the described caption again once the pass is over. Runs under
// tests/gui/on_x11.sh (Xvfb with Openbox).
#include <chrono>
#include <string>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "gui/form1.h"
#include "gui/frm_zelop_dir.h"
#include "support/test_support.h"
#include "support/zelop_dir_fixtures.h"

namespace dideroz {
namespace {

// The window's name as the X server has it, by xdotool; bounded in time.
QString ServerCaption(const QWidget& window) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"),
                {QStringLiteral("getwindowname"), QString::number(window.winId())});
  if (!xdotool.waitForFinished(10000)) {
    xdotool.kill();
    xdotool.waitForFinished();
    return QStringLiteral("(xdotool did not answer)");
  }
  return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

TEST(CaptionOnX11Test, TheProgressLeadsTheCaptionAndTheNameComesBack) {
  static int argc = 1;
  static char name[] = "caption_on_x11_test";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  ResetSettings();

  constexpr int kFiles = 400;
  testing::ScratchFolder scratch;
  const std::vector<std::uint8_t> texture = testing::AcceptedTexture(256, 8);
  for (int i = 0; i < kFiles; ++i) {
    // Built in steps: GCC 12 warns wrongly about `"t" + std::to_string(...)`.
    std::string file = std::to_string(1000 + i);
    file.insert(0, 1, 't');
    testing::Plant(scratch.File(file + ".ace"), texture);
  }
  RebuildOptions options;
  testing::ScriptedMessenger messenger({Answer::Yes});
  const std::vector<VolumeState> volumes = {{"/", true, std::int64_t{1} << 30}};
  auto* window = OpenZelopDirWindow(nullptr, options, messenger, [volumes] { return volumes; });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->setCurrentFolder(QString::fromStdString(scratch.path()));
  window->setPassWorkers(1);
  const QString designed = QStringLiteral("DiderOz - Process Directories");
  EXPECT_TRUE(QTest::qWaitFor([&] { return ServerCaption(*window) == designed; }, 5000));

  QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("cmdZelopDir")), Qt::LeftButton);
  const QRegularExpression during(
      QStringLiteral("^[0-9]+ of [0-9]+ files(, about .* left)? - DiderOz - Process Directories$"));
  QString seen;
  const bool matched = QTest::qWaitFor(
      [&] {
        if (!window->passRunning()) return false;
        seen = ServerCaption(*window);
        return during.match(seen).hasMatch();
      },
      60000);
  EXPECT_TRUE(matched) << seen.toStdString();

  // Escape asks; the script answers Yes; the pass stops.
  QSignalSpy ended(window, &frmZelopDir::passFinished);
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(!ended.isEmpty() || ended.wait(120000));
  EXPECT_FALSE(window->passRunning());
  EXPECT_TRUE(QTest::qWaitFor([&] { return ServerCaption(*window) == designed; }, 5000))
      << ServerCaption(*window).toStdString();
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace dideroz
