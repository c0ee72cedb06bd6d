#include "cli/progress_line.h"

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
  out_ << line;
  out_.flush();
  if (pending_ || !text_.empty()) Draw();
}

void ProgressLine::PrintErr(std::string_view line) {
  Erase();
  err_ << line;
  err_.flush();
  if (pending_ || !text_.empty()) Draw();
}

void ProgressLine::Clear() {
  Erase();
  text_.clear();
  pending_ = false;
}

void ProgressLine::Draw() {
  if (!enabled_ || text_.empty()) return;
  // Back to the start of the line, the new text, and blanks over whatever
  // the longer line before left.
  const std::size_t length = Characters(text_);
  err_ << '\r' << text_;
  if (drawn_ > length) err_ << std::string(drawn_ - length, ' ') << '\r' << text_;
  err_.flush();
  drawn_ = length;
  pending_ = false;
}

void ProgressLine::Erase() {
  if (!enabled_ || drawn_ == 0) return;
  err_ << '\r' << std::string(drawn_, ' ') << '\r';
  err_.flush();
  drawn_ = 0;
  pending_ = !text_.empty();
}

}  // namespace dideroz
