#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/zelop_dir_fixtures.h"
#include "ui/zelop_dir_session.h"

namespace dideroz {
namespace {

using testing::AcceptedTexture;
using testing::Plant;
using testing::ScratchFolder;
using testing::ScriptedMessenger;

// Stands for the window: the wake-ups are counted as posted messages, and
// the updates taken on this thread, as the window's message loop would.
class WindowStandIn {
 public:
  WindowStandIn() : session([this] { Wake(); }) {}

  // Takes updates until the pass has ended; returns the last compression
  // copied and every caption shown.
  ZelopDirSession::Update RunToEnd(std::vector<std::string>& captions) {
    ZelopDirSession::Update last;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Bounded: a pass that never ends fails the test instead of hanging.
      if (!woken_.wait_for(lock, std::chrono::seconds(60), [this] { return posted_ > 0; })) {
        ADD_FAILURE() << "the pass never ended";
        return last;
      }
      --posted_;
      lock.unlock();
      ZelopDirSession::Update update = session.TakeUpdates();
      if (update.caption) captions.push_back(*update.caption);
      if (update.compress) last.compress = update.compress;
      if (update.ended) {
        last.ended = true;
        return last;
      }
    }
  }

  ZelopDirSession session;

 private:
  void Wake() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++posted_;
    woken_.notify_one();
  }
  std::mutex mutex_;
  std::condition_variable woken_;
  int posted_ = 0;
};

std::string Sep() { return std::string(1, ScratchFolder::kSeparator); }

TEST(ZelopDirSessionTest, ScanOnItsThreadLogsWhatTheDirectPassLogs) {
  ScratchFolder root;
  Plant(root.File("a.ace"), AcceptedTexture(16, 0));
  Plant(root.File("sub" + Sep() + "b.ACE"), AcceptedTexture(8, 8));
  Plant(root.File("sub" + Sep() + "c.ace"), std::vector<std::uint8_t>{1, 2, 3});
  const PassSettings settings{true, false, 2};

  WindowStandIn window;
  ScriptedMessenger messages;
  ASSERT_TRUE(window.session.Start(PassKind::Scan, root.path(), settings, RebuildOptions{}, false,
                                   messages));
  EXPECT_TRUE(window.session.running());
  // One pass at a time.
  EXPECT_FALSE(window.session.Start(PassKind::Scan, root.path(), settings, RebuildOptions{}, false,
                                    messages));
  std::vector<std::string> captions;
  const ZelopDirSession::Update end = window.RunToEnd(captions);
  ASSERT_TRUE(end.ended);
  // The compression box as it stood, copied into the options for each file.
  EXPECT_EQ(end.compress, std::optional<bool>(false));
  EXPECT_EQ(window.session.Finish(), std::nullopt);  // a short log: no box
  window.session.EndShown();
  EXPECT_FALSE(window.session.busy());

  EXPECT_EQ(window.session.log().Text(), testing::ScanLog(root.path(), settings));
  ASSERT_FALSE(captions.empty());
  EXPECT_EQ(captions.back(), kZelopDirCaption);
  for (std::size_t i = 0; i + 1 < captions.size(); ++i) {
    // The count first, then the window's own caption.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(captions[i].front()))) << captions[i];
    EXPECT_TRUE(captions[i].ends_with(std::string(" - ") + kZelopDirCaption)) << captions[i];
  }
  // Two passes append to the same log.
  const std::size_t first = window.session.log().Text().size();
  ASSERT_TRUE(window.session.Start(PassKind::Scan, root.path(), settings, RebuildOptions{}, true,
                                   messages));
  window.RunToEnd(captions);
  window.session.Finish();
  window.session.EndShown();
  EXPECT_EQ(window.session.log().Text().size(), 2 * first);
  window.session.ClearLog();
  EXPECT_TRUE(window.session.log().Text().empty());
}

TEST(ZelopDirSessionTest, StopIsAskedOnceAndACloseWaitsForTheEnd) {
  ScratchFolder root;
  for (int i = 0; i < 60; ++i) {
    std::string name = std::to_string(i);
    name += ".ace";
    Plant(root.File(name), AcceptedTexture(128, 8));
  }
  WindowStandIn window;
  EXPECT_EQ(window.session.StopQuestion(false), std::nullopt);  // no pass yet

  ScriptedMessenger messages;
  ASSERT_TRUE(window.session.Start(PassKind::Zelop, root.path(), PassSettings{false, false, 1},
                                   RebuildOptions{}, true, messages));
  const std::optional<Message> ask = window.session.StopQuestion(false);
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->text, kStopPassQuestion);
  EXPECT_EQ(ask->buttons, Buttons::YesNo);
  window.session.AnswerStop(false, Answer::No);
  ASSERT_TRUE(window.session.StopQuestion(true));
  EXPECT_EQ(window.session.StopQuestion(true)->text, kStopPassAndCloseQuestion);
  window.session.AnswerStop(false, Answer::Yes);
  // Asked already: a close now waits for the end without a second question.
  EXPECT_EQ(window.session.StopQuestion(true), std::nullopt);
  EXPECT_TRUE(window.session.closeWhenEnded());

  std::vector<std::string> captions;
  ASSERT_TRUE(window.RunToEnd(captions).ended);
  EXPECT_EQ(window.session.Finish(), std::nullopt);  // the window closes: no box
  // The pass says how far it came; files after the stop are untouched.
  EXPECT_NE(window.session.log().Text().find("Pass stopped after "), std::string::npos)
      << window.session.log().Text();
}

}  // namespace
}  // namespace dideroz
