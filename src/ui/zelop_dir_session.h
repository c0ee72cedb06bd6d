// The directory window's rules without a window: the drive check over the
// system's drive letters, the controls a drive decides, and the pass
// session, a controller over the pass runner that runs one pass at a time
// on a thread of its own and tells the window what to show. The window
// only forwards its events here and draws the answers; it is woken through
// a callback (which it turns into a posted message) and never touched from
// the pass's thread.
#ifndef DIDEROZ_UI_ZELOP_DIR_SESSION_H_
#define DIDEROZ_UI_ZELOP_DIR_SESSION_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"
#include "pass/zelop_dir_pass.h"
#include "ui/pass_caption.h"
#include "ui/zelop_dir_rules.h"

namespace dideroz {

// What a pass asks before it stops, from Escape or from closing the window.
inline constexpr const char* kStopPassQuestion =
    "A pass is running.  Stop it once the files being worked on are finished?";
inline constexpr const char* kStopPassAndCloseQuestion =
    "A pass is running.  Stop it once the files being worked on are finished, "
    "and close the window?";

// A drive as the system reports it.
struct DriveState {
  char letter = 0;
  bool ready = false;
  std::int64_t bytesAvailable = 0;
};

// The drive check: the drive with `letter` (in either case) is usable when
// it is listed, ready, and has more than 8 bytes available.
bool DriveIsUsable(const std::vector<DriveState>& drives, char letter);

// The drive letter of a Windows path ("e:\\x" gives 'E'), upper case; 0 for
// none.
char DriveLetterOf(const std::string& path);
// The root a Windows path's folder list starts from, as the path writes it:
// "C:\\" for a drive letter's path, "\\\\server\\share\\" for a share's.
std::string DriveRootOf(const std::string& path);

// The controls that an unusable drive disables (Dir1 is also covered by
// Text1); Drive1 and lblClear stay enabled.
std::span<const std::string_view> DriveDependentControls();

enum class PassKind { Scan, Zelop };

class ZelopDirSession {
 public:
  // `wake` is called from the pass's thread when something waits for
  // TakeUpdates, once until it is taken.
  explicit ZelopDirSession(std::function<void()> wake);
  // Stops a running pass and waits for it.
  ~ZelopDirSession();
  ZelopDirSession(const ZelopDirSession&) = delete;
  ZelopDirSession& operator=(const ZelopDirSession&) = delete;

  // Starts a pass over `root` unless one is running or its end is being
  // shown. `passMessenger` shows the loader's messages on the pass's
  // thread and must outlive the pass. False when nothing was started.
  bool Start(PassKind kind, const std::string& root, const PassSettings& settings,
             const RebuildOptions& atStart, bool compressionChecked, Messenger& passMessenger);
  // The compression box, read before each file of a running pass.
  void SetCompressionChecked(bool checked) { compressionChecked_.store(checked); }

  struct Update {
    std::string text;                // appended to the log meanwhile
    std::optional<bool> compress;    // the compression last copied into the options
    std::optional<std::string> caption;
    bool ended = false;              // the pass is over: call Finish
  };
  // On the window's thread: what came from the pass since the last call.
  // The text is in log() already.
  Update TakeUpdates();

  // After an update that `ended`: waits for the pass's thread and returns
  // the box to show (the counts of a long log, or what failed), nothing
  // when the window is to close. The session stays busy until EndShown.
  std::optional<Message> Finish();
  void EndShown();

  bool busy() const { return state_ != State::Idle; }
  bool running() const { return state_ == State::Running; }

  // Escape (or, with `closing`, the close box) while a pass runs: the
  // question to ask, or nothing (no pass running, or a stop asked for
  // already: a close then closes once the pass has stopped).
  std::optional<Message> StopQuestion(bool closing);
  void AnswerStop(bool closing, Answer answer);
  // The window closes once the end has been shown.
  bool closeWhenEnded() const { return closeWhenEnded_; }

  const PassLog& log() const { return log_; }
  void ClearLog() { log_.Clear(); }

 private:
  enum class State { Idle, Running, Finishing };
  struct Relay {
    std::mutex mutex;
    std::string text;
    std::optional<bool> compress;
    std::optional<PassProgress> progress;
    bool ended = false;
    bool posted = false;
  };
  void Post(const std::function<void(Relay&)>& add);

  std::function<void()> wake_;
  State state_ = State::Idle;
  PassKind kind_ = PassKind::Scan;
  Relay relay_;
  std::unique_ptr<DirectoryPass> pass_;
  std::thread thread_;
  PassCounts counts_;
  std::string error_;
  std::atomic<bool> compressionChecked_{true};
  bool stopAsked_ = false;
  bool closeWhenEnded_ = false;
  PassLog log_;
};

}  // namespace dideroz

#endif  // DIDEROZ_UI_ZELOP_DIR_SESSION_H_
