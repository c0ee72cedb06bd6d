// The primitives under AtomicReplacement on Windows: scratch files marked
// to go with their handle, their names given and taken back, and
// ReplaceFileW, which puts one in place of a texture and keeps what the
// texture had.
#define _CRT_RAND_S  // rand_s, for names nobody can guess
#include "core/platform_win_internal.h"
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/platform.h"
#include "core/platform_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

// Closes the scratch file's handle now; false when the close reports a
// failure.
bool CloseHandleOf(ScratchFile& file) {
  return ::CloseHandle(reinterpret_cast<HANDLE>(ScratchFileAccess::ReleaseHandle(file))) != 0;
}

// Six letters and digits that nobody can guess; lower case, since the
// system does not tell names apart by case.
std::string RandomSuffix() {
  unsigned int random = 0;
  if (::rand_s(&random) != 0) {
    static std::atomic<unsigned> counter{0};
    random = ::GetTickCount() * 2654435761u ^ (::GetCurrentProcessId() << 16) ^ counter.fetch_add(40503u);
  }
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kLetters[random % 36];
    random /= 36;
  }
  return suffix;
}

// Marks an open file to be removed by the system when its handle closes
// (whatever ends the process), or takes the mark off.
bool MarkToGoWithHandle(HANDLE file, bool go) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(go ? TRUE : FALSE)};
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& information, const FileToReplace& facts) {
  const std::uint64_t index =
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return information.dwVolumeSerialNumber == facts.identity[0] && index == facts.identity[1];
}

// Opens the inspected file again; ERROR_FILE_INVALID when another file has
// taken its name meanwhile.
DWORD OpenInspected(const FileToReplace& facts, DWORD access, DWORD share, HANDLE& handle) {
  handle = ::CreateFileW(WidePath(facts.file).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == kNoHandle) return LastError();
  BY_HANDLE_FILE_INFORMATION information{};
  DWORD error = 0;
  if (::GetFileInformationByHandle(handle, &information) == 0) {
    error = LastError();
  } else if (!SameFile(information, facts)) {
    error = ERROR_FILE_INVALID;
  }
  if (error != 0) {
    ::CloseHandle(handle);
    handle = kNoHandle;
  }
  return error;
}

// Frees what GetSecurityInfo hands back.
struct LocalMemory {
  PSECURITY_DESCRIPTOR memory = nullptr;
  ~LocalMemory() {
    if (memory != nullptr) ::LocalFree(memory);
  }
};

bool SameSid(PSID one, PSID other) {
  if (one == nullptr || other == nullptr) return one == other;
  return ::EqualSid(one, other) != 0;
}

}  // namespace

ScratchFile::~ScratchFile() {
  const bool removeName = removeName_ && !name_.empty();
  bool removed = false;
  if (handle_ != -1) {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    // Marked, it goes with its handle, and no name is looked up.
    removed = removeName && MarkToGoWithHandle(handle, true);
    ::CloseHandle(handle);
  }
  if (removeName) {
    UninterruptedSection section;
    if (KeepOnInterrupt(interruptSlot_) && !removed) RemoveFileQuietly(name_);
  }
}

std::string SystemReason(SystemError error) {
  return SystemErrorText(static_cast<unsigned long>(error));
}

bool IsRefusal(SystemError error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_INVALID_OWNER:
    case ERROR_PRIVILEGE_NOT_HELD:
      return true;
    default:
      return false;
  }
}

SystemError InspectTexture(const TextureHandle& texture, FileToReplace& facts) {
  facts = FileToReplace();
  facts.texture = &texture;
  facts.file = JoinPath(texture.folder().path(), texture.name());
  const HANDLE file = HandleOf(texture);
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file, &information) == 0) {
    return static_cast<SystemError>(LastError());
  }
  facts.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  ::GetFileType(file) == FILE_TYPE_DISK;
  facts.links = information.nNumberOfLinks;
  facts.identity[0] = information.dwVolumeSerialNumber;
  facts.identity[1] = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  facts.mode = information.dwFileAttributes;
  if (!facts.regular) return 0;
  // The read-only attribute is the user's protection: honoured, never
  // overridden.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    facts.writeRefusal = ERROR_ACCESS_DENIED;
    return 0;
  }
  // The questions the system asks when the file is written: may this
  // process write it (a read-only medium says so here), and does a program
  // hold it open that lets nobody else write it or take its name? Such a
  // file is refused at once rather than half-handled. (Whether this process
  // may take its name is KeepOwnerAndMode's question: without that right the
  // file is rewritten in place.)
  {
    Handle writable(OpenExisting(facts.file, GENERIC_WRITE));
    if (!writable.valid()) {
      facts.writeRefusal = static_cast<SystemError>(LastError());
      return 0;
    }
  }
  Handle deletable(OpenExisting(facts.file, DELETE));
  if (!deletable.valid() && LastError() == ERROR_SHARING_VIOLATION) {
    facts.writeRefusal = ERROR_SHARING_VIOLATION;
  }
  return 0;
}

SystemError CreateScratchFile(const FolderRef& folder, const std::string& prefix,
                              ScratchFile& file) {
  file = ScratchFile();
  const std::string start = JoinPath(folder.path, prefix);
  // Created and entered in the table without an interrupt in between.
  UninterruptedSection section;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = start + RandomSuffix();
    // Exclusively (CREATE_NEW fails on any existing name, a link included),
    // hidden while it is worked on, and shared with nobody while it is open
    // but for being removed by name. Its access list is the folder's, which
    // is what the file it replaces would get there too.
    const HANDLE handle = ::CreateFileW(
        WidePath(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_OWNER,
        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == kNoHandle) {
      const DWORD error = LastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return static_cast<SystemError>(error);
    }
    ScratchFileAccess::Open(file, Kept(handle), name, true);
    // Where the file system cannot mark it, it stays a named file that only
    // an interrupt or this process removes.
    if (UnnamedFilesPreferred()) MarkToGoWithHandle(handle, true);
    return 0;
  }
  return ERROR_FILE_EXISTS;
}

SystemError OpenToRewrite(const FileToReplace& facts, ScratchFile& file) {
  file = ScratchFile();
  HANDLE handle = kNoHandle;
  // Others may go on reading it, but nobody writes it, renames or removes it
  // while it is rewritten.
  if (const DWORD error = OpenInspected(facts, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, handle)) {
    return static_cast<SystemError>(error);
  }
  ScratchFileAccess::Open(file, Kept(handle), std::string(), false);
  return 0;
}

SystemError KeepOwnerAndMode(ScratchFile& file, const FileToReplace& facts) {
  // The right to take the file's name from it, asked as ReplaceFileW will
  // ask it.
  HANDLE opened = kNoHandle;
  if (const DWORD error = OpenInspected(facts, READ_CONTROL | DELETE, kShareAll, opened)) {
    return static_cast<SystemError>(error);
  }
  const Handle texture(opened);
  constexpr SECURITY_INFORMATION kOwnerAndGroup =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  PSID owner = nullptr;
  PSID group = nullptr;
  LocalMemory textureSecurity;
  DWORD error = ::GetSecurityInfo(texture.get(), SE_FILE_OBJECT, kOwnerAndGroup, &owner, &group,
                                  nullptr, nullptr, &textureSecurity.memory);
  // A file system without security (FAT) has no owner to keep.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
  if (error != ERROR_SUCCESS) return static_cast<SystemError>(error);
  if (owner == nullptr) return 0;

  const HANDLE scratch = HandleOf(file);
  PSID newOwner = nullptr;
  PSID newGroup = nullptr;
  LocalMemory scratchSecurity;
  error = ::GetSecurityInfo(scratch, SE_FILE_OBJECT, kOwnerAndGroup, &newOwner, &newGroup,
                            nullptr, nullptr, &scratchSecurity.memory);
  if (error != ERROR_SUCCESS) return static_cast<SystemError>(error);
  if (SameSid(owner, newOwner) && (group == nullptr || SameSid(group, newGroup))) return 0;
  // Another owner takes a privilege that an ordinary user lacks: the system
  // refuses (ERROR_INVALID_OWNER), and the file is rewritten in place.
  error = ::SetSecurityInfo(scratch, SE_FILE_OBJECT,
                            group == nullptr ? OWNER_SECURITY_INFORMATION : kOwnerAndGroup, owner,
                            group, nullptr, nullptr);
  return static_cast<SystemError>(error);
}

SystemError WriteAt(ScratchFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const HANDLE handle = HandleOf(file);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    OVERLAPPED where = AtOffset(offset + done);
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data() + done, piece, &written, &where) == 0) {
      return static_cast<SystemError>(LastError());
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    done += written;
  }
  return 0;
}

SystemError ReadAt(ScratchFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes,
                   std::size_t& got) {
  return ReadFullyAt(HandleOf(file), offset, bytes, got);
}

SystemError SetLength(ScratchFile& file, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (::SetFileInformationByHandle(HandleOf(file), FileEndOfFileInfo, &end,
                                   sizeof end) == 0) {
    return static_cast<SystemError>(LastError());
  }
  return 0;
}

void StartWriteBack(ScratchFile& file, std::uint64_t offset, std::uint64_t length) {
  // The system writes a file's cache behind by itself and has no call to
  // hurry a range along.
  (void)file;
  (void)offset;
  (void)length;
}

SystemError SyncData(ScratchFile& file) {
  if (::FlushFileBuffers(HandleOf(file)) == 0) {
    return static_cast<SystemError>(LastError());
  }
  return 0;
}

SystemError NameScratch(ScratchFile& file, const FolderRef& folder, const std::string& prefix) {
  // A scratch file here has its name from the start; from now on it outlives
  // its handle.
  (void)folder;
  (void)prefix;
  if (file.IsOpen() && !MarkToGoWithHandle(HandleOf(file), false)) {
    return static_cast<SystemError>(LastError());
  }
  return 0;
}

SystemError ReplaceWithScratch(ScratchFile& file, const FolderRef& folder, const std::string& name) {
  return ReplaceWithScratch(file, JoinPath(folder.path, name));
}

SystemError ReplaceWithScratch(ScratchFile& file, const std::string& target) {
  // Between the mark's removal and the replacement a kill can leave the
  // scratch file behind; no interrupt comes in between.
  UninterruptedSection section;
  const std::wstring wideTarget = WidePath(target);
  const std::wstring fresh = WidePath(file.name());
  const HANDLE handle = HandleOf(file);
  // ReplaceFileW keeps the texture's attributes itself; the plain rename
  // below needs them on the new file, and so does a system that does not
  // merge them. The read-only mark never comes across: a texture marked
  // since the start is refused by the system, as it should be.
  const DWORD attributes = ::GetFileAttributesW(wideTarget.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    const DWORD kept = attributes & kSettableAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    basic.FileAttributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
    ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  // ReplaceFileW opens the new file by its name, which it must keep for that.
  if (!MarkToGoWithHandle(handle, false)) return static_cast<SystemError>(LastError());
  if (!CloseHandleOf(file)) return static_cast<SystemError>(LastError());

  const auto done = [&file] {
    ScratchFileAccess::Disown(file);
    return 0;
  };
  // Keeps the texture's security, alternate streams, creation time and short
  // name. A virus scanner or an indexer that has just opened the texture
  // holds it for a moment: a few tries ride that out.
  const auto heldByOthers = [](DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
           code == ERROR_UNABLE_TO_REMOVE_REPLACED;
  };
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt != 0) ::Sleep(100);
    {
      // Asked first, so that a texture held open is never handed to
      // ReplaceFileW, which may leave scratch files of its own behind then.
      Handle replaceable(OpenExisting(target, DELETE));
      if (!replaceable.valid()) {
        error = LastError();
        if (heldByOthers(error)) continue;
        return static_cast<SystemError>(error);
      }
    }
    if (::ReplaceFileW(wideTarget.c_str(), fresh.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                       nullptr) != 0) {
      return done();
    }
    error = LastError();
    if (!heldByOthers(error)) break;
  }
  // The texture is as it was (typically open in another program).
  if (heldByOthers(error)) return static_cast<SystemError>(error);
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      ::GetFileAttributesW(wideTarget.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The old texture is gone and the new one still has its scratch name:
    // give it the texture's name, and never remove it, whatever happens.
    if (::MoveFileExW(fresh.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      return done();
    }
    error = LastError();
    KeepOnInterrupt(ScratchFileAccess::Slot(file));
    ScratchFileAccess::Forget(file);
    return static_cast<SystemError>(error);
  }
  // Where merging cannot be done (some network shares and file systems), one
  // atomic rename still replaces the texture.
  if (::MoveFileExW(fresh.c_str(), wideTarget.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return done();
  }
  return static_cast<SystemError>(LastError());
}

SystemError GiveScratchName(ScratchFile& file, const FolderRef& folder, const std::string& name) {
  return GiveScratchName(file, JoinPath(folder.path, name));
}

SystemError GiveScratchName(ScratchFile& file, const std::string& path) {
  // Between the mark's removal and the new name a kill can leave the
  // scratch file behind; no interrupt comes in between.
  UninterruptedSection section;
  const HANDLE handle = HandleOf(file);
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  if (!MarkToGoWithHandle(handle, false)) return static_cast<SystemError>(LastError());
  if (!CloseHandleOf(file)) return static_cast<SystemError>(LastError());
  const std::wstring fresh = WidePath(file.name());
  // Without MOVEFILE_REPLACE_EXISTING the name is given only while nothing,
  // not even a link, holds it.
  if (::MoveFileExW(fresh.c_str(), WidePath(path).c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = LastError();
    ScratchFileAccess::Disown(file);
    ::DeleteFileW(fresh.c_str());
    return static_cast<SystemError>(error);
  }
  ScratchFileAccess::Disown(file);
  return 0;
}

bool IsNameTaken(SystemError error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

SystemError SyncFolder(const FolderRef& folder) {
  // Where the system can flush a folder (NTFS, for a handle that may add
  // files to it), its entries go to disk now; where it cannot, they are as
  // safe as the file system makes them, and that is no reason to stop.
  Handle handle(::CreateFileW(WidePath(folder.path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.valid()) ::FlushFileBuffers(handle.get());
  return 0;
}

void RemoveDeadScratchNames(const FolderRef& folder) {
  // A scratch file here is marked to go with its handle from the start and
  // loses the mark only inside ReplaceFileW's step: nothing is left to find.
  (void)folder;
}

}  // namespace dideroz
