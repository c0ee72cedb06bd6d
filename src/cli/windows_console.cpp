#include "cli/windows_console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/platform.h"

namespace dideroz {

namespace {

// True when the C runtime's stream leads somewhere: a console, a file or a
// pipe that the parent handed over.
bool Connected(std::FILE* stream) {
  const std::intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  return handle != -1 && handle != -2 && handle != 0;
}

void ConnectToConsole(std::FILE* stream, const char* device, const char* mode) {
  if (Connected(stream)) return;  // redirected by the parent: stays so
  if (std::freopen(device, mode, stream) == nullptr) return;
}

// The console behind a C runtime stream, or nothing for a file or a pipe.
HANDLE ConsoleOf(std::FILE* stream) {
  const std::intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  if (handle == -1 || handle == -2 || handle == 0) return nullptr;
  const HANDLE console = reinterpret_cast<HANDLE>(handle);
  DWORD mode = 0;
  return ::GetConsoleMode(console, &mode) != 0 ? console : nullptr;
}

// Writes the program's UTF-8 text to a console as UTF-16, whole characters
// at a time, at every flush (std::cerr flushes after each output).
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { Write(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (c == '\n') Write();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= 4096) Write();
    return count;
  }
  int sync() override {
    Write();
    return 0;
  }

 private:
  void Write() {
    const std::size_t complete = CompleteUtf8Length(pending_);
    if (complete == 0) return;
    const std::wstring wide = WideFromUtf8(std::string_view(pending_).substr(0, complete));
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (::WriteConsoleW(console_, wide.data() + done, chunk, &written, nullptr) == 0 ||
          written == 0) {
        break;  // the console is gone: the text has nowhere to go
      }
      done += written;
    }
    pending_.erase(0, complete);
  }

  HANDLE console_;
  std::string pending_;
};

}  // namespace

std::size_t CompleteUtf8Length(std::string_view text) {
  // Looks back over at most three bytes for the start of a character that
  // its bytes have not all reached yet.
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0) length = 2;
    else if ((byte & 0xF0) == 0xE0) length = 3;
    else if ((byte & 0xF8) == 0xF0) length = 4;
    return length > back ? size - back : size;
  }
  return size;
}

bool StandardOutputConnected() { return Connected(stdout); }

ParentConsole::ParentConsole() {
  if (::AttachConsole(ATTACH_PARENT_PROCESS) != 0) {
    ConnectToConsole(stdin, "CONIN$", "r");
    ConnectToConsole(stdout, "CONOUT$", "w");
    ConnectToConsole(stderr, "CONOUT$", "w");
    present_ = true;
  } else {
    present_ = StandardInputIsTerminal() || StandardErrorIsTerminal();
  }
  if (present_) {
    // For what still goes through the C runtime's own streams.
    savedOutputCodePage_ = ::GetConsoleOutputCP();
    if (savedOutputCodePage_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  }
  if (const HANDLE console = ConsoleOf(stdout)) {
    std::fflush(stdout);
    outBuffer_ = std::make_unique<ConsoleBuffer>(console);
    savedOut_ = std::cout.rdbuf(outBuffer_.get());
  }
  if (const HANDLE console = ConsoleOf(stderr)) {
    std::fflush(stderr);
    errBuffer_ = std::make_unique<ConsoleBuffer>(console);
    savedErr_ = std::cerr.rdbuf(errBuffer_.get());
  }
}

ParentConsole::~ParentConsole() {
  std::cout.flush();
  std::cerr.flush();
  if (savedOut_ != nullptr) std::cout.rdbuf(savedOut_);
  if (savedErr_ != nullptr) std::cerr.rdbuf(savedErr_);
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutputCodePage_ != 0) ::SetConsoleOutputCP(savedOutputCodePage_);
}

bool HasDesktop() {
  const HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  if (::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) == 0) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace dideroz
