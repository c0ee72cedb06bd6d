#include "cli/progress_line.h"

#include <cerrno>
#include <ostream>
#include <utility>

namespace dideroz {

namespace {

// Characters a terminal shows for UTF-8 text: bytes that start a character.
std::size_t Characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
  }
  return count;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, std::ostream& err, bool enabled)
    : out_(out), err_(err), enabled_(enabled) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(std::string text, Clock::time_point now) {
  if (!enabled_) return;
  text_ = std::move(text);
  pending_ = true;
  if (drawn_ != 0 && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  Draw();
}

void ProgressLine::PrintOut(std::string_view line) {
  Erase();
  if (writeError_ != 0) return;
  errno = 0;
  out_ << line;
  out_.flush();
  Check(out_);
  if (pending_ || !text_.empty()) Draw();
}

void ProgressLine::PrintErr(std::string_view line) {
  Erase();
  if (writeError_ != 0) return;
  errno = 0;
  err_ << line;
  err_.flush();
  Check(err_);
  if (pending_ || !text_.empty()) Draw();
}

void ProgressLine::Check(std::ostream& stream) {
  // The stream keeps no reason; the system's is in errno right after the
  // write that failed.
  if (!stream && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
}

void ProgressLine::Clear() {
  Erase();
  text_.clear();
  pending_ = false;
}

void ProgressLine::Draw() {
  if (!enabled_ || text_.empty() || writeError_ != 0) return;
  // Back to the start of the line, the new text, and blanks over whatever
  // the longer line before left.
  const std::size_t length = Characters(text_);
  errno = 0;
  err_ << '\r' << text_;
  if (drawn_ > length) err_ << std::string(drawn_ - length, ' ') << '\r' << text_;
  err_.flush();
  Check(err_);
  drawn_ = length;
  pending_ = false;
}

void ProgressLine::Erase() {
  if (!enabled_ || drawn_ == 0 || writeError_ != 0) return;
  errno = 0;
  err_ << '\r' << std::string(drawn_, ' ') << '\r';
  err_.flush();
  Check(err_);
  drawn_ = 0;
  pending_ = !text_.empty();
}

}  // namespace dideroz
