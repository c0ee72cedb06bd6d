// The directory window's running pass without the window: what the pass's
// thread reports arrives as signals on the owner's thread, in order, and an
// owner going away under a pass stops it and waits for it.
#include "gui/running_pass.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/zelop_dir_fixtures.h"

namespace dideroz {
namespace {

using testing::AcceptedTexture;
using testing::Plant;
using testing::ZeloppedLines;
using testing::ScratchFolder;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "running_pass_test";
  static char* argv[] = {name, nullptr};
  // Kept for the whole run: Qt wants one application object, made once.
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

TEST(RunningPassTest, ReportsArriveOnTheOwnersThreadInOrder) {
  EnsureApplication();
  ScratchFolder folder;
  for (const char* name : {"a.ace", "b.ace", "c.ace"}) Plant(folder.File(name), AcceptedTexture(8, 0));
  RunningPass pass;
  std::vector<std::string> heard;
  std::string logged;
  bool elsewhere = false;
  const auto hear = [&](const std::string& what) {
    elsewhere = elsewhere || QThread::currentThread() != pass.thread();
    heard.push_back(what);
  };
  QObject::connect(&pass, &RunningPass::log, [&](const QString& piece) {
    logged += piece.toStdString();
    hear("log");
  });
  QObject::connect(&pass, &RunningPass::compressionCopied,
                   [&](bool compress) { hear(compress ? "compressed" : "plain"); });
  QObject::connect(&pass, &RunningPass::progress, [&](const QString&) { hear("progress"); });
  QObject::connect(&pass, &RunningPass::question, [&](const Message&) { hear("question"); });
  QSignalSpy finished(&pass, &RunningPass::finished);
  QObject::connect(&pass, &RunningPass::finished, [&] { hear("finished"); });

  ASSERT_TRUE(pass.Start(PassKind::Zelop, folder.path(), PassSettings{false, false, 2},
                         RebuildOptions{}, false));
  // One pass at a time.
  EXPECT_FALSE(pass.Start(PassKind::Scan, folder.path(), PassSettings{}, RebuildOptions{}, true));
  ASSERT_TRUE(finished.wait(5 * 60 * 1000));

  EXPECT_FALSE(elsewhere);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "finished");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "finished"), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "question"), 0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "compressed"), 0);
  EXPECT_GE(std::count(heard.begin(), heard.end(), "plain"), 1);
  // The pieces make the log, which says every file was rebuilt.
  EXPECT_EQ(logged, pass.session().log().Text());
  EXPECT_EQ(ZeloppedLines(logged), 3) << logged;

  EXPECT_FALSE(pass.session().Finish().has_value());  // a short log: no counts box
  pass.session().EndShown();
  EXPECT_FALSE(pass.session().busy());
}

// Only when the program goes down under a pass: the files in flight finish,
// no other file is started, and nothing is left half written.
TEST(RunningPassTest, GoingAwayUnderAPassStopsItAndWaitsForIt) {
  EnsureApplication();
  constexpr int kFiles = 200;
  ScratchFolder folder;
  const std::vector<std::uint8_t> original = AcceptedTexture(128, 0);
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(std::to_string(1000 + i) + ".ace");
    Plant(folder.File(names.back()), original);
  }
  auto pass = std::make_unique<RunningPass>();
  ASSERT_TRUE(pass->Start(PassKind::Zelop, folder.path(), PassSettings{false, false, 1},
                          RebuildOptions{}, true));
  {
    QEventLoop loop;
    QObject::connect(pass.get(), &RunningPass::log, &loop, [&] {
      if (ZeloppedLines(pass->session().log().Text()) >= 1) loop.quit();
    });
    QObject::connect(pass.get(), &RunningPass::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(2 * 60 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  ASSERT_TRUE(pass->session().running()) << "the pass ended before the test could stop it";
  pass.reset();

  int untouched = 0;
  for (const std::string& name : names) {
    if (testing::ReadBytes(folder.File(name)) == original) ++untouched;
  }
  EXPECT_GT(untouched, 0);
  EXPECT_LT(untouched, kFiles);
  EXPECT_EQ(folder.List(), names);
}

}  // namespace
}  // namespace dideroz
