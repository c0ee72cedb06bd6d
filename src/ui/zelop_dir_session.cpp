/*
 * Runs one directory pass at a time on its own thread and hands its output to the window's thread.
 * The pass's hooks put text, compression and progress into a relay under a mutex, and a single
 * wake call tells the window to collect them with TakeUpdates. When an update says the pass has
 * ended, the window calls Finish, shows the box it returns, and calls EndShown before another pass
 * can start. The state and the stop flags have no lock, so they belong to the window's thread. The
 * drive helpers turn letters and Windows paths into roots for the volume check.
 */
#include "ui/zelop_dir_session.h"

#include <array>
#include <cctype>
#include <exception>
#include <utility>

#include "core/failure_reason.h"

namespace dideroz {

namespace {

// The cast to unsigned char is needed because toupper is undefined for other negative values; 'e'
// gives "E:\" as its root.
std::string RootOfLetter(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":\\";
}

constexpr std::array<std::string_view, 6> kDriveDependent{
    "Dir1", "cmdScan", "cmdZelopDir", "chkProcessSubdirs", "chkCompression", "chkMip1024s"};

}  // namespace

// Builds both the listed roots and the wanted one through RootOfLetter, so letters match in either
// case and the volume rule applies unchanged.
bool DriveIsUsable(const std::vector<DriveState>& drives, char letter) {
  std::vector<VolumeState> volumes;
  volumes.reserve(drives.size());
  for (const DriveState& drive : drives) {
    volumes.push_back(VolumeState{RootOfLetter(drive.letter), drive.ready, drive.bytesAvailable});
  }
  return VolumeIsUsable(volumes, RootOfLetter(letter));
}

char DriveLetterOf(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

std::string DriveRootOf(const std::string& path) {
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // A share's path: the server and the share make the root.
    std::size_t at = 2;
    // For "\\server\share\dir" the first round stops at 8 and steps over the separator to 9, the
    // second stops at 14, and the root becomes "\\server\share\" with the closing separator added.
    for (int part = 0; part < 2; ++part) {
      while (at < path.size() && !isSeparator(path[at])) ++at;
      if (part == 0 && at < path.size()) ++at;
    }
    return path.substr(0, at) + "\\";
  }
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  // A path with neither a share nor a drive, the empty one included, gets the current drive's
  // root.
  return "\\";
}

std::span<const std::string_view> DriveDependentControls() { return kDriveDependent; }

ZelopDirSession::ZelopDirSession(std::function<void()> wake) : wake_(std::move(wake)) {}

// The thread uses this object's members, so it must be joined before they go. The wake callback
// can still be called during this wait.
ZelopDirSession::~ZelopDirSession() {
  if (pass_) pass_->RequestStop();
  if (thread_.joinable()) thread_.join();
}

void ZelopDirSession::Post(const std::function<void(Relay&)>& add) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(relay_.mutex);
    add(relay_);
    // Only the first post since the last TakeUpdates wakes the window; later ones just add to what
    // is waiting.
    wake = !relay_.posted;
    relay_.posted = true;
  }
  // Called after the lock is released, so a callback that goes straight to TakeUpdates does not
  // block on the same mutex.
  if (wake && wake_) wake_();
}

bool ZelopDirSession::Start(PassKind kind, const std::string& root, const PassSettings& settings,
                            const RebuildOptions& atStart, bool compressionChecked,
                            Messenger& passMessenger) {
  if (state_ != State::Idle) return false;
  // Assigning to a std::thread that is still joinable would end the program, and the old pass must
  // be over before pass_ is replaced.
  if (thread_.joinable()) thread_.join();
  compressionChecked_.store(compressionChecked);
  {
    const std::lock_guard<std::mutex> lock(relay_.mutex);
    relay_.text.clear();
    relay_.compress.reset();
    relay_.progress.reset();
    relay_.ended = false;
    relay_.posted = false;
  }
  RunnerHooks hooks;
  hooks.log = [this](std::string_view piece) {
    // Holding just a view is enough here, since Post runs the function before it returns.
    Post([piece](Relay& r) { r.text.append(piece); });
  };
  hooks.beforeFile = [this, atStart](const PassFile&) {
    RebuildOptions options = atStart;
    // The options are those from the start except compression, which is read afresh so that a
    // click during the pass counts from the next file on.
    options.compress = compressionChecked_.load();
    Post([&options](Relay& r) { r.compress = options.compress; });
    return options;
  };
  hooks.progress = [this](const PassProgress& progress) {
    Post([&progress](Relay& r) { r.progress = progress; });
  };
  pass_ = std::make_unique<DirectoryPass>(settings, passMessenger, std::move(hooks));
  kind_ = kind;
  counts_ = {};
  error_.clear();
  stopAsked_ = false;
  closeWhenEnded_ = false;
  state_ = State::Running;
  try {
    // Captures `root` by value, because the caller's string may be gone while the pass still runs.
    thread_ = std::thread([this, root] {
      PassCounts counts;
      std::string error;
      try {
        counts = kind_ == PassKind::Zelop ? pass_->Zelop(root) : pass_->Scan(root);
      } catch (const std::exception&) {
        // Each file's own failure is in the log; what is left is the
        // machine itself failing (memory, say).
        error = FailureReason(std::current_exception());
      } catch (...) {
        error = "the pass failed";
      }
      // Both results are written before `ended` is posted and read after Finish has joined the
      // thread, so they need no lock.
      counts_ = counts;
      error_ = std::move(error);
      Post([](Relay& r) { r.ended = true; });
    });
  } catch (const std::exception&) {
    error_ = FailureReason(std::current_exception());
    // When no thread could be started, the failure takes the usual way out: the window sees an
    // ended pass and Finish returns the error.
    Post([](Relay& r) { r.ended = true; });
  }
  return true;
}

ZelopDirSession::Update ZelopDirSession::TakeUpdates() {
  Update update;
  std::optional<PassProgress> progress;
  {
    const std::lock_guard<std::mutex> lock(relay_.mutex);
    update.text.swap(relay_.text);
    update.compress.swap(relay_.compress);
    progress.swap(relay_.progress);
    update.ended = relay_.ended;
    // Clearing these under the same lock as the swaps means that whatever is posted next wakes the
    // window again, and that an end is reported once.
    relay_.ended = false;
    relay_.posted = false;
  }
  log_.Append(update.text);
  if (update.ended) {
    update.caption = kZelopDirCaption;
  } else if (progress && state_ == State::Running) {
    update.caption = PassCaption(*progress);
  }
  return update;
}

std::optional<Message> ZelopDirSession::Finish() {
  if (thread_.joinable()) thread_.join();
  state_ = State::Finishing;
  // Closing takes precedence over both the error and the counts, so neither is shown then.
  if (closeWhenEnded_) return std::nullopt;
  if (!error_.empty()) return Message{error_, Icon::Critical, Buttons::Ok, Answer::Ok};
  return kind_ == PassKind::Zelop ? ZelopCountsMessage(counts_, log_.Characters())
                                  : ScanCountsMessage(counts_, log_.Characters());
}

void ZelopDirSession::EndShown() {
  state_ = State::Idle;
  stopAsked_ = false;
}

std::optional<Message> ZelopDirSession::StopQuestion(bool closing) {
  if (state_ != State::Running) return std::nullopt;
  if (stopAsked_) {
    // The stop is already under way, so a close is only remembered and not asked about again.
    if (closing) closeWhenEnded_ = true;
    return std::nullopt;
  }
  return Message{closing ? kStopPassAndCloseQuestion : kStopPassQuestion, Icon::Information,
                 Buttons::YesNo, Answer::Yes};
}

void ZelopDirSession::AnswerStop(bool closing, Answer answer) {
  // The pass may have ended while the question was open; the answer then changes nothing.
  if (answer != Answer::Yes || state_ != State::Running) return;
  stopAsked_ = true;
  if (closing) closeWhenEnded_ = true;
  if (pass_) pass_->RequestStop();
}

}  // namespace dideroz
