// What the platform is alike on every system: paths joined and split, the
// bookkeeping of uninterrupted sections and of the stop, the note an
// interrupt writes, and the settings tests change. Built on both systems;
// each system's own calls are in platform_posix_*.cpp and platform_win_*.cpp.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "core/interrupt_slots.h"
#include "core/platform.h"
#include "core/platform_internal.h"

namespace dideroz {

const char kPathSeparator = platform_internal::kSeparators.front();

namespace platform_internal {

namespace {

// How long an interrupt waits for the sections that have begun.
constexpr int kSectionWaitMilliseconds = 10000;

// These are read by an interrupt at any moment (on POSIX in a signal handler
// where there is no waiting thread): lock-free atomics and a note without a
// lock.
std::atomic<int> gSections{0};       // outermost uninterrupted sections open in any thread
std::atomic<bool> gStopping{false};  // an interrupt is ending the process
InterruptNote gInterruptNote;

// The sections this thread has open, the outermost one counting for all.
thread_local int tSectionDepth = 0;

std::atomic<bool> gPreferUnnamed{true};
std::atomic<int> gLockWaitMilliseconds{10000};

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// Run by exit: the interrupt's own thread ends the process.
void WaitForTheInterruptAtExit() {
  if (gStopping.load()) WaitForTheEnd();
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + kPathSeparator + name;
}

std::string NameInPath(const std::string& path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::pair<std::string, std::string> SplitEnvironmentEntry(const std::string& text,
                                                          std::size_t from) {
  const std::size_t equals = text.find('=', from);
  if (equals == std::string::npos) return {text, std::string()};
  return {text.substr(0, equals), text.substr(equals + 1)};
}

bool SetStop() { return gStopping.exchange(true); }

bool AnySectionOpen() { return gSections.load() != 0; }

void WaitForBegunSections() {
  // The stop is set before the look at the sections, and a section's start
  // raises their count before it looks at the stop, so one of the two always
  // sees the other: no section begins unseen.
  for (int waited = 0; AnySectionOpen() && waited < kSectionWaitMilliseconds; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string_view InterruptNoteText() { return gInterruptNote.Get(); }

void HoldExitWhileStopping() { std::atexit(&WaitForTheInterruptAtExit); }

bool UnnamedFilesPreferred() { return gPreferUnnamed.load(); }

int TextureLockWaitMilliseconds() { return gLockWaitMilliseconds.load(); }

}  // namespace platform_internal

using namespace platform_internal;

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
#ifdef _WIN32
  const bool drive = path.size() >= 2 && path[1] == ':';
#else
  constexpr bool drive = false;
#endif
  if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
  // The root of a drive or of the current drive keeps its separator.
  if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

UninterruptedSection::UninterruptedSection() {
  if (tSectionDepth++ > 0) return;
  HoldInterruptsInThread();
  gSections.fetch_add(1);
  if (gStopping.load()) {
    // The process is ending: this section never begins, and this thread
    // waits for the end with it.
    gSections.fetch_sub(1);
    WaitForTheEnd();
  }
}

UninterruptedSection::~UninterruptedSection() {
  if (--tSectionDepth > 0) return;
  ReleaseInterruptsInThread(gSections.fetch_sub(1) == 1);
}

bool InterruptRequested() { return gStopping.load(); }

void SetInterruptNote(std::string_view note) { gInterruptNote.Set(note); }

bool IsClosedOutput(int error) { return error == EPIPE; }

bool KeepScratch(ScratchFile& file) {
  if (!KeepOnInterrupt(ScratchFileAccess::Slot(file))) return false;
  ScratchFileAccess::Forget(file);
  return true;
}

void PreferUnnamedFiles(bool prefer) { gPreferUnnamed.store(prefer); }

void SetTextureLockWait(int milliseconds) { gLockWaitMilliseconds.store(milliseconds); }

// Moving a scratch file, a folder handle or a texture handle is the same on
// every system; closing one is not (each system's files have the
// destructors).
ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      name_(std::exchange(other.name_, {})),
      interruptSlot_(std::exchange(other.interruptSlot_, -1)),
      removeName_(std::exchange(other.removeName_, false)) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  if (this != &other) {
    ScratchFile dropped(std::move(*this));
    handle_ = std::exchange(other.handle_, -1);
    name_ = std::exchange(other.name_, {});
    interruptSlot_ = std::exchange(other.interruptSlot_, -1);
    removeName_ = std::exchange(other.removeName_, false);
  }
  return *this;
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::exchange(other.path_, {})) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    FolderHandle dropped(std::move(*this));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TextureHandle::TextureHandle(TextureHandle&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::exchange(other.name_, {})),
      writable_(other.writable_),
      length_(other.length_) {
  std::copy(std::begin(other.stamp_), std::end(other.stamp_), std::begin(stamp_));
}

TextureHandle& TextureHandle::operator=(TextureHandle&& other) noexcept {
  if (this != &other) {
    TextureHandle dropped(std::move(*this));
    file_ = std::exchange(other.file_, -1);
    folder_ = std::move(other.folder_);
    name_ = std::exchange(other.name_, {});
    writable_ = other.writable_;
    length_ = other.length_;
    std::copy(std::begin(other.stamp_), std::end(other.stamp_), std::begin(stamp_));
  }
  return *this;
}

}  // namespace dideroz
