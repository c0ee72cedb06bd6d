// Folders held open on Windows, so that nobody renames them or puts a link
// in their place while they are worked in, and their listing.
#include <algorithm>

#include "core/file_error.h"
#include "core/platform.h"
#include "core/platform_internal.h"
#include "core/platform_win_internal.h"

namespace dideroz {

using namespace platform_internal;

namespace {

// Opens a folder to hold it: shared with others for reading and writing but
// not for renaming or removing, so that nobody puts a link in its place (or
// in a folder above it) while this program works in it. Where another
// program already holds it in a way that forbids that, it is held as others
// allow. With `ownEntry`, a link at the name is opened as the link itself.
HANDLE HoldFolder(const std::string& path, bool ownEntry, FILE_ATTRIBUTE_TAG_INFO& tag) {
  const std::wstring wide = WidePath(path);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ownEntry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE folder = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
  if (folder == kNoHandle && LastError() == ERROR_SHARING_VIOLATION) {
    folder = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                           nullptr);
  }
  if (folder == kNoHandle) ThrowLastError(path);
  if (::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
    const DWORD error = LastError();
    ::CloseHandle(folder);
    throw FileError(path, SystemErrorText(error));
  }
  return folder;
}

}  // namespace

// The calls here go by a folder's path; its handle holds it in place.
FolderHandle::~FolderHandle() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void OpenFolder(const std::string& path, FolderHandle& folder) {
  folder = FolderHandle();
  const std::string where = path.empty() ? std::string(".") : path;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const HANDLE held = HoldFolder(where, false, tag);
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(held);
    throw FileError(path, "not a folder");
  }
  FolderHandleAccess::Set(folder, Kept(held), where);
}

void OpenSubfolder(const FolderHandle& parent, const std::string& name, bool make,
                   FolderHandle& subfolder) {
  subfolder = FolderHandle();
  const std::string path = JoinPath(parent.path(), name);
  const std::wstring wide = WidePath(path);
  if (make && ::CreateDirectoryW(wide.c_str(), nullptr) == 0 && LastError() != ERROR_ALREADY_EXISTS) {
    ThrowLastError(path);
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const HANDLE held = HoldFolder(path, true, tag);
  const char* refusal = nullptr;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = "a link, which is not followed here";
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    refusal = "not a folder";
  }
  if (refusal != nullptr) {
    ::CloseHandle(held);
    throw FileError(path, refusal);
  }
  FolderHandleAccess::Set(subfolder, Kept(held), path);
}

std::vector<FolderEntry> ListFolder(const FolderHandle& folder) {
  std::vector<FolderEntry> entries;
  const DWORD error = EachEntry(folder.path(), false, [&](const WIN32_FIND_DATAW& found) {
    FolderEntry entry{Utf8FromWide(found.cFileName), FolderEntry::Kind::Other};
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link (or a junction) counts as what it leads to, and a folder
      // behind one is never entered.
      entry.link = true;
      const DWORD target = ::GetFileAttributesW(WidePath(JoinPath(folder.path(), entry.name)).c_str());
      if (target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        entry.kind = FolderEntry::Kind::File;
      }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = FolderEntry::Kind::Folder;
    } else {
      entry.kind = FolderEntry::Kind::File;
    }
    entries.push_back(std::move(entry));
  });
  if (error != ERROR_SUCCESS) throw FileError(folder.path(), SystemErrorText(error));
  return entries;
}

std::vector<std::string> ListSubfolders(const std::string& path) {
  std::vector<std::string> names;
  // A link to a folder, or a junction, is marked as a folder itself.
  const DWORD error = EachEntry(path, true, [&names](const WIN32_FIND_DATAW& found) {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      names.push_back(Utf8FromWide(found.cFileName));
    }
  });
  if (error != ERROR_SUCCESS) throw FileError(path, SystemErrorText(error));
  return names;
}

std::optional<std::int64_t> VolumeBytesAvailable(const std::string& root) {
  const std::wstring wide = WideFromUtf8(root);
  // A drive without a medium says so here, without a box from the system.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  ULARGE_INTEGER available{};
  const bool known = ::GetDriveTypeW(wide.c_str()) != DRIVE_NO_ROOT_DIR &&
                     ::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr) != 0;
  ::SetErrorMode(previous);
  if (!known) return std::nullopt;
  return static_cast<std::int64_t>(std::min<ULONGLONG>(available.QuadPart, 0x7FFFFFFFFFFFFFFFull));
}

}  // namespace dideroz
