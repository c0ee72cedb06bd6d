/*
 * Carries reports and questions between the pass's thread and the thread this object lives in. A
 * report crosses as a bare updatesWaiting signal, upon which TakeUpdates empties the session and
 * emits a signal for each kind of news. A question blocks the pass's thread on a future in Show
 * until Answered or Close fulfils the promise.
 */
#include "gui/running_pass.h"

namespace dideroz {

// The loader's messages, from the pass's thread to the owner's and back.
// Once closed, every message gets its default answer at once, so the pass's
// thread never waits for an owner that is going away.
class RunningPass::Questions : public Messenger {
 public:
  explicit Questions(RunningPass& owner) : owner_(owner) {}

  Answer Show(const Message& message) override {
    std::promise<Answer> promise;
    std::future<Answer> answer = promise.get_future();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return message.defaultAnswer;
      // The promise lives in this stack frame. Whoever fulfils it clears pending_ under the same
      // lock, so a second answer finds null and does nothing.
      pending_ = &promise;
      pendingDefault_ = message.defaultAnswer;
    }
    QMetaObject::invokeMethod(
        &owner_, [owner = &owner_, message] { emit owner->question(message); },
        Qt::QueuedConnection);
    return answer.get();
  }

  void Answered(Answer answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ != nullptr) {
      pending_->set_value(answer);
      pending_ = nullptr;
    }
  }

  void Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    if (pending_ != nullptr) {
      pending_->set_value(pendingDefault_);
      pending_ = nullptr;
    }
  }

 private:
  RunningPass& owner_;
  std::mutex mutex_;
  bool closed_ = false;
  std::promise<Answer>* pending_ = nullptr;
  Answer pendingDefault_ = Answer::Ok;
};

RunningPass::RunningPass(QObject* parent)
    : QObject(parent), questions_(std::make_unique<Questions>(*this)) {
  // Queued, so the emit on the pass's thread only posts an event and TakeUpdates runs on this
  // object's thread.
  connect(this, &RunningPass::updatesWaiting, this, [this] { TakeUpdates(); },
          Qt::QueuedConnection);
  session_ = std::make_unique<ZelopDirSession>([this] { emit updatesWaiting(); });
}

RunningPass::~RunningPass() {
  // Close must come first: a pass blocked in Show could not end, and the reset below waits for it.
  questions_->Close();
  session_.reset();  // stops a running pass and waits for it
}

bool RunningPass::Start(PassKind kind, const std::string& root, const PassSettings& settings,
                        const RebuildOptions& atStart, bool compressionChecked) {
  return session_->Start(kind, root, settings, atStart, compressionChecked, *questions_);
}

void RunningPass::AnswerQuestion(Answer answer) { questions_->Answered(answer); }

void RunningPass::TakeUpdates() {
  const ZelopDirSession::Update update = session_->TakeUpdates();
  if (!update.text.empty()) {
    emit log(QString::fromUtf8(update.text.data(), static_cast<qsizetype>(update.text.size())));
  }
  if (update.compress) emit compressionCopied(*update.compress);
  // A caption that comes together with the end is dropped; finished goes out last, after the text
  // of the same update.
  if (update.caption && !update.ended) emit progress(QString::fromStdString(*update.caption));
  if (update.ended) emit finished();
}

}  // namespace dideroz
