// A stream buffer in front of another that notes the system's reason for
// the first write through it that fails: a stream keeps only that it
// failed, and by the end of a run errno says nothing any more.
#ifndef DIDEROZ_CLI_WRITE_ERROR_NOTE_H_
#define DIDEROZ_CLI_WRITE_ERROR_NOTE_H_

#include <cerrno>
#include <ios>
#include <streambuf>

namespace dideroz {

class WriteErrorNote final : public std::streambuf {
 public:
  explicit WriteErrorNote(std::streambuf* inner) : inner_(inner) {}

  // The errno of the first failed write or flush, or 0.
  int error() const { return error_; }

 protected:
  int overflow(int c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    errno = 0;
    const int put = inner_->sputc(traits_type::to_char_type(c));
    if (traits_type::eq_int_type(put, traits_type::eof())) Note();
    return put;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    errno = 0;
    const std::streamsize put = inner_->sputn(text, count);
    if (put < count) Note();
    return put;
  }

  int sync() override {
    errno = 0;
    const int result = inner_->pubsync();
    if (result != 0) Note();
    return result;
  }

 private:
  void Note() {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  }

  std::streambuf* inner_;
  int error_ = 0;
};

}  // namespace dideroz

#endif  // DIDEROZ_CLI_WRITE_ERROR_NOTE_H_
