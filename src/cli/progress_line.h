// A line of progress at the bottom of a terminal, redrawn in place, with the
// run's own lines printed above it so the two never mix: what ninja's status
// line does. Where standard error is not a terminal nothing is drawn at all,
// so a pipe or a log file never holds a progress line.
#ifndef DIDEROZ_CLI_PROGRESS_LINE_H_
#define DIDEROZ_CLI_PROGRESS_LINE_H_

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

namespace dideroz {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Lines go to `out` and `err`; the progress line goes to `err`, and only
  // when `enabled` (standard error is a terminal). The streams must outlive
  // the object.
  ProgressLine(std::ostream& out, std::ostream& err, bool enabled);
  // Clears the progress line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Shows `text` in place of the line shown before. Redraws at most every
  // kRedrawInterval, so thousands of small files do not flood the terminal;
  // the latest text is drawn when a line is printed or the interval is over.
  void Show(std::string text, Clock::time_point now = Clock::now());
  // Prints `line` (its line end included) on `out` or `err` above the
  // progress line.
  void PrintOut(std::string_view line);
  void PrintErr(std::string_view line);
  // Removes the progress line; a later Show draws it again.
  void Clear();

  // The system's error (errno) of the first write to `out` or `err` that
  // failed, or 0. Once one has failed nothing more is written to either:
  // what the reader missed must not be followed by what came after it.
  int WriteError() const { return writeError_; }

  static constexpr std::chrono::milliseconds kRedrawInterval{100};

 private:
  void Draw();
  void Erase();
  // Notes a failed write to `stream`, just made.
  void Check(std::ostream& stream);

  std::ostream& out_;
  std::ostream& err_;
  bool enabled_;
  std::string text_;        // the latest text asked for
  std::size_t drawn_ = 0;   // characters of the line on the terminal now
  bool pending_ = false;    // text_ is newer than what is drawn
  Clock::time_point lastDraw_{};
  int writeError_ = 0;
};

}  // namespace dideroz

#endif  // DIDEROZ_CLI_PROGRESS_LINE_H_
