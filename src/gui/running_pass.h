// A directory pass running beside the window, the way Qt's concurrency
// examples run their work: the pass session (ui/zelop_dir_session.h) runs
// the pass on a thread of its own, and what the pass reports reaches this
// object's thread as signals, queued across from the pass's thread. The
// pass never touches a widget: even the loader's questions in the middle of
// a rebuild come here as `question`, and the pass's thread waits for the
// answer.
#ifndef DIDEROZ_GUI_RUNNING_PASS_H_
#define DIDEROZ_GUI_RUNNING_PASS_H_

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QString>

#include "core/messages.h"
#include "core/settings.h"
#include "pass/zelop_dir_pass.h"
#include "ui/zelop_dir_session.h"

namespace dideroz {

class RunningPass : public QObject {
  Q_OBJECT

 public:
  explicit RunningPass(QObject* parent = nullptr);
  // Only when the program goes down under a pass: an open question gets
  // its default answer, and so does every later one, while the files in
  // flight finish.
  ~RunningPass() override;

  // The stop questions, the end of a pass and the log, as the session has
  // them.
  ZelopDirSession& session() { return *session_; }
  const ZelopDirSession& session() const { return *session_; }

  // Starts a pass as ZelopDirSession::Start does; false when one is busy.
  bool Start(PassKind kind, const std::string& root, const PassSettings& settings,
             const RebuildOptions& atStart, bool compressionChecked);

  // The answer to the last `question`; the pass's thread goes on with it.
  void AnswerQuestion(Answer answer);

 signals:
  // Text the pass appended to the log (session().log() has it already).
  void log(const QString& piece);
  // The compression the pass copied into the options for its latest file.
  void compressionCopied(bool compress);
  // The caption during the pass: files done of files found, the time left.
  void progress(const QString& caption);
  // The loader asks; the pass waits until AnswerQuestion.
  void question(const dideroz::Message& message);
  // The pass is over; session().Finish() gives what to show.
  void finished();

  // From the pass's thread: the session has updates waiting.
  void updatesWaiting();

 private:
  class Questions;
  void TakeUpdates();

  std::unique_ptr<Questions> questions_;
  std::unique_ptr<ZelopDirSession> session_;
};

}  // namespace dideroz

#endif  // DIDEROZ_GUI_RUNNING_PASS_H_
