// What the platform files of both systems share, and the rest of the
// program never sees: the members of the handles and of scratch files, paths
// joined and split, the count of uninterrupted sections and the stop.
// Written once in platform_shared.cpp, apart from the few calls at the end,
// which each system answers in its own interrupts file.
#ifndef DIDEROZ_CORE_PLATFORM_INTERNAL_H_
#define DIDEROZ_CORE_PLATFORM_INTERNAL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "core/platform.h"

namespace dideroz {

namespace platform_internal {

// The separators of a path on this system: on Windows either slash.
#ifdef _WIN32
inline constexpr std::string_view kSeparators = "\\/";
#else
inline constexpr std::string_view kSeparators = "/";
#endif

// `name` in `folder`: the system's separator between them unless the folder
// ends in one; `name` alone for no folder.
std::string JoinPath(const std::string& folder, const std::string& name);
// The last part of a path.
std::string NameInPath(const std::string& path);

// Why a texture is refused when the file at its name kept changing while it
// was opened, and when it changed between its opening and its replacement.
inline constexpr const char* kReplacedWhileOpening = "it was replaced again and again while it was opened";
inline constexpr const char* kChangedWhileRebuilding = "it was replaced or changed while it was being rebuilt";

// An environment entry split at its first "=" from `from` on into name and
// value; without one, the entry is all name.
std::pair<std::string, std::string> SplitEnvironmentEntry(const std::string& text,
                                                          std::size_t from);

// Sets the stop: an interrupt is ending the process. True when it was set
// already.
bool SetStop();
// True while a section is open in any thread. Safe in a signal handler.
bool AnySectionOpen();
// Waits until the sections that have begun have ended, for some seconds at
// most: one is the naming of a file or the rewrite of one texture, a
// fraction of a second on a sound disk, and one that hangs (a dead network
// mount) must not keep the process alive against the user's will.
void WaitForBegunSections();
// The note an interrupt writes out. Safe in a signal handler.
std::string_view InterruptNoteText();
// Keeps a process that an interrupt is ending from ending by a normal exit
// meanwhile: a pass that the stop ends returns from main at once, and the
// process must still end as the interrupt ends it (its status, its note,
// its scratch names removed). Once per process, from
// InstallInterruptCleanup.
void HoldExitWhileStopping();

bool UnnamedFilesPreferred();
int TextureLockWaitMilliseconds();

// ---- Answered by each system ----

// The slot of the interrupt's table that now holds `name`, or -1 when it
// cannot be held.
int RemoveOnInterrupt(const std::string& name);
// Takes a name back from the table; false when the interrupt has taken it.
bool KeepOnInterrupt(int slot);
// What the outermost section of a thread does about interrupts in that
// thread as it begins, and as it ends (`last`: no section of the process is
// open any more). POSIX without its waiting thread blocks the signals and
// acts on one held back; elsewhere the count of sections is all it takes.
void HoldInterruptsInThread();
void ReleaseInterruptsInThread(bool last);
// A thread that may not go on while the process ends waits here for the end.
[[noreturn]] void WaitForTheEnd();

}  // namespace platform_internal

// The members of the handles, for the platform files of both systems.
struct FolderHandleAccess {
  static void Set(FolderHandle& folder, std::intptr_t handle, std::string path) {
    folder = FolderHandle();
    folder.handle_ = handle;
    folder.path_ = std::move(path);
  }
};

struct TextureHandleAccess {
  static std::intptr_t Handle(const TextureHandle& texture) { return texture.file_; }
  static bool Writable(const TextureHandle& texture) { return texture.writable_; }
  static std::uint64_t (&Stamp(TextureHandle& texture))[5] { return texture.stamp_; }
  static const std::uint64_t (&Stamp(const TextureHandle& texture))[5] { return texture.stamp_; }
  // `stamp` is the file's identity, size and change times as the system
  // tells them; the size is the third.
  static void Set(TextureHandle& texture, std::intptr_t handle, FolderHandle folder,
                  std::string name, bool writable, const std::uint64_t (&stamp)[5]) {
    texture = TextureHandle();
    texture.file_ = handle;
    texture.folder_ = std::move(folder);
    texture.name_ = std::move(name);
    texture.writable_ = writable;
    texture.length_ = stamp[2];
    std::copy(std::begin(stamp), std::end(stamp), std::begin(texture.stamp_));
  }
  // Takes `handle`, open for writing too, in place of the texture's own,
  // which it hands back for the caller to close.
  static std::intptr_t SwapForWritable(TextureHandle& texture, std::intptr_t handle) {
    const std::intptr_t previous = texture.file_;
    texture.file_ = handle;
    texture.writable_ = true;
    return previous;
  }
};

struct ScratchFileAccess {
  static std::intptr_t Handle(const ScratchFile& file) { return file.handle_; }
  // `file` takes `handle`; with `removeName`, its name goes with it, and with
  // an interrupt of the process.
  static void Open(ScratchFile& file, std::intptr_t handle, std::string name, bool removeName) {
    file = ScratchFile();
    file.handle_ = handle;
    file.removeName_ = removeName;
    if (!name.empty()) {
      file.interruptSlot_ = removeName ? platform_internal::RemoveOnInterrupt(name) : -1;
    }
    file.name_ = std::move(name);
  }
  // An unnamed file got `name`, which goes with it.
  static void Named(ScratchFile& file, std::string name) {
    file.interruptSlot_ = platform_internal::RemoveOnInterrupt(name);
    file.name_ = std::move(name);
    file.removeName_ = true;
  }
  // Hands the handle over to the caller, who closes it; the name stays.
  static std::intptr_t ReleaseHandle(ScratchFile& file) {
    const std::intptr_t handle = file.handle_;
    file.handle_ = -1;
    return handle;
  }
  // The name outlives the file (the caller took it back from the
  // interrupt's table).
  static void Forget(ScratchFile& file) {
    file.interruptSlot_ = -1;
    file.removeName_ = false;
  }
  // The file's name now belongs to another file, or to nobody: neither the
  // file nor an interrupt removes it.
  static void Disown(ScratchFile& file) {
    platform_internal::KeepOnInterrupt(file.interruptSlot_);
    Forget(file);
    file.name_.clear();
  }
  static int Slot(const ScratchFile& file) { return file.interruptSlot_; }
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_INTERNAL_H_
