#include "core/replacement.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "core/file_error.h"

namespace dideroz {

namespace {

constexpr std::uint64_t kWriteBackStep = 1u << 20;
constexpr std::size_t kCopyBlock = 1u << 20;

std::string NameInFolder(const std::string& path) {
  const std::size_t separator = path.find_last_of(kPathSeparator);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Copies the start of `from` to the start of `to`: `length` bytes, or with
// `toEnd` everything up to the end of `from`, `length` then becoming the
// number of bytes copied.
SystemError CopyContent(ScratchFile& from, ScratchFile& to, std::uint64_t& length, bool toEnd) {
  std::vector<std::uint8_t> block(kCopyBlock);
  std::uint64_t offset = 0;
  while (toEnd || offset < length) {
    const std::size_t wanted =
        toEnd ? block.size() : static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - offset));
    std::size_t got = 0;
    if (const SystemError error = ReadAt(from, offset, std::span(block.data(), wanted), got)) return error;
    if (got == 0) break;
    if (const SystemError error = WriteAt(to, offset, std::span(block.data(), got))) return error;
    offset += got;
  }
  if (toEnd) length = offset;
  return 0;
}

RewriteFault& TestFault() {
  static RewriteFault fault;
  return fault;
}

// Makes `to` hold exactly the first `length` bytes of `from`, on disk.
SystemError RewriteWith(ScratchFile& from, ScratchFile& to, std::uint64_t length, int attempt) {
  if (const SystemError error = CopyContent(from, to, length, false)) return error;
  if (const SystemError error = SetLength(to, length)) return error;
  if (TestFault()) {
    if (const SystemError error = TestFault()(attempt)) return error;
  }
  return SyncData(to);
}

}  // namespace

namespace {

// The longest file name the systems allow, in bytes (UTF-16 units on
// Windows, of which a UTF-8 name has no more than it has bytes).
constexpr std::size_t kLongestName = 255;
constexpr const char* kBackupMark = ".dideroz-backup-";
constexpr std::size_t kRandomPart = 6;

std::uint32_t NameHash(const std::string& text) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string BackupNamePrefix(const std::string& fileName) {
  const std::string mark = kBackupMark;
  if (fileName.size() + mark.size() + kRandomPart <= kLongestName) return fileName + mark;
  // "~" and eight hex digits stand for the cut end.
  std::size_t keep = kLongestName - kRandomPart - mark.size() - 9;
  // Never in the middle of a character.
  while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80) --keep;
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(NameHash(fileName)));
  return fileName.substr(0, keep) + "~" + hash + mark;
}

// The road is chosen here, before any content is written:
// - Replace: the new content goes into a scratch file in the file's own
//   folder (unnamed where the file system allows, so a kill leaves nothing),
//   which takes the file's owner, group and permission bits and, once flushed,
//   is renamed over the file in one step.
// - Rewrite in place, when a new file could not keep what the file has: it
//   has other hard links (a new file would split them), this process may not
//   give a new file the file's owner or group, or the folder refuses a new
//   file. The new content is staged complete and flushed first (beside the
//   file, or in the temporary folder when the folder refuses), the old bytes
//   are copied to a backup named after the file and flushed, and only then is
//   the file rewritten and flushed, without an interrupt in between; the
//   backup is removed last. A kill at any moment leaves the old file, the new
//   one, or the old bytes in that backup.
AtomicReplacement::AtomicReplacement(const std::string& path) : AtomicReplacement(path, nullptr) {}

AtomicReplacement::AtomicReplacement(const std::string& path, TextureHandle* texture)
    : path_(path), texture_(texture) {
  if (texture_ == nullptr) {
    OpenTexture(path, TextureUse::Rebuild, owned_);
    texture_ = &owned_;
  }
  if (const SystemError error = InspectTexture(*texture_, target_)) Fail(error);
  if (!target_.regular) throw FileError(path_, "not a regular file");
  // The read-only mark is honoured, not overridden, even where the process
  // could write anyway; a read-only medium gives its own reason.
  if (target_.writeRefusal != 0) Fail(target_.writeRefusal);

  const FolderRef folder = texture_->folder().ref();
  const SystemError beside = CreateScratchFile(folder, kScratchPrefix, staging_);
  if (beside == 0) {
    RemoveDeadScratchNames(folder);
    stagedBeside_ = true;
    inPlace_ = target_.links > 1;
    if (!inPlace_) {
      const SystemError kept = KeepOwnerAndMode(staging_, target_);
      if (kept != 0 && !IsRefusal(kept)) Fail(kept);
      inPlace_ = kept != 0;
    }
  } else if (IsRefusal(beside)) {
    inPlace_ = true;
    if (const SystemError error = CreateScratchFile(TempDirectory(), "zlp", staging_)) Fail(error);
  } else {
    Fail(beside);
  }
}

AtomicReplacement::~AtomicReplacement() = default;

void AtomicReplacement::Fail(SystemError error) const { throw FileError(path_, SystemReason(error)); }

void AtomicReplacement::Write(std::span<const std::uint8_t> bytes) {
  if (const SystemError error = WriteAt(staging_, written_, bytes)) Fail(error);
  written_ += bytes.size();
  if (written_ - writeBackFrom_ >= kWriteBackStep) {
    StartWriteBack(staging_, writeBackFrom_, written_ - writeBackFrom_);
    writeBackFrom_ = written_;
  }
}

void AtomicReplacement::Commit() {
  if (const SystemError error = SyncData(staging_)) Fail(error);
  if (inPlace_) {
    RewriteInPlace();
    return;
  }
  // The folder is not flushed: until the system writes it, a crash shows the
  // old file, which is as safe as the new one; the new content itself is on
  // disk before its name is.
  CheckTextureUnchanged(*texture_, path_);
  if (const SystemError error =
          ReplaceWithScratch(staging_, texture_->folder().ref(), texture_->name())) {
    // The system lost the file's name on the way: the new content is all
    // there is, and the user must learn where it is.
    if (staging_.KeepsItsName()) {
      throw FileError(path_, SystemReason(error) + "; its new content is kept in \"" +
                                 staging_.name() + "\"");
    }
    Fail(error);
  }
}

void AtomicReplacement::RewriteInPlace() {
  ScratchFile texture;
  if (const SystemError error = OpenToRewrite(target_, texture)) Fail(error);

  // The backup sits beside the file when its folder takes new files, so it
  // is found where the file is; else in the temporary folder.
  const FolderRef backupFolder = stagedBeside_ ? texture_->folder().ref() : FolderRef(TempDirectory());
  const std::string prefix = BackupNamePrefix(texture_->name());
  ScratchFile backup;
  if (const SystemError error = CreateScratchFile(backupFolder, prefix, backup)) Fail(error);
  std::uint64_t oldLength = 0;
  if (const SystemError error = CopyContent(texture, backup, oldLength, true)) Fail(error);
  if (const SystemError error = SyncData(backup)) Fail(error);
  if (const SystemError error = NameScratch(backup, backupFolder, prefix)) Fail(error);
  if (const SystemError error = SyncFolder(backupFolder)) Fail(error);

  CheckTextureUnchanged(*texture_, path_);
  UninterruptedSection section;
  // From here on the backup is all that holds the old bytes: an interrupt
  // must not remove it. One that has begun to already ends the process.
  if (!KeepScratch(backup)) throw FileError(path_, "interrupted");
  const std::string backupName = backup.name();
  if (const SystemError error = RewriteWith(staging_, texture, written_, 1)) {
    // Put the old bytes back; only if that fails too is the backup needed.
    if (RewriteWith(backup, texture, oldLength, 2) == 0) {
      backup = ScratchFile();
      RemoveFileQuietly(backupFolder, NameInFolder(backupName));
      Fail(error);
    }
    throw FileError(path_, SystemReason(error) + "; its old content is kept in \"" + backupName + "\"");
  }
  backup = ScratchFile();
  RemoveFileQuietly(backupFolder, NameInFolder(backupName));
  // Nothing is left once Commit returns, even where the staged content had
  // a name of its own (Windows) and the replacement lives on.
  staging_ = ScratchFile();
}

void CreateFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  CreateFileAtomically(FolderRef(ParentFolder(path)), NameInFolder(path), bytes);
}

void CreateFileAtomically(const FolderRef& folder, const std::string& name,
                          std::span<const std::uint8_t> bytes) {
  ScratchFile file;
  const std::string path =
      folder.path.empty() || folder.path.back() == kPathSeparator ? folder.path + name
                                                                  : folder.path + kPathSeparator + name;
  const auto fail = [&path](SystemError error) {
    throw FileError(path, IsNameTaken(error) ? std::string("File exists") : SystemReason(error));
  };
  if (const SystemError error = CreateScratchFile(folder, kScratchPrefix, file)) fail(error);
  RemoveDeadScratchNames(folder);
  if (const SystemError error = WriteAt(file, 0, bytes)) fail(error);
  if (const SystemError error = SyncData(file)) fail(error);
  if (const SystemError error = GiveScratchName(file, folder, name)) fail(error);
}

void PutFileInPlace(const std::string& path, std::span<const std::uint8_t> bytes) {
  ScratchFile file;
  const auto fail = [&path](SystemError error) { throw FileError(path, SystemReason(error)); };
  if (const SystemError error = CreateScratchFile(ParentFolder(path), kScratchPrefix, file)) fail(error);
  if (const SystemError error = WriteAt(file, 0, bytes)) fail(error);
  // A name that is free is taken; one that is taken is replaced. A refused
  // name may take the scratch file with it (Windows removes it), so the
  // replacement is written afresh.
  SystemError error = GiveScratchName(file, path);
  if (IsNameTaken(error)) {
    ScratchFile fresh;
    if (const SystemError again = CreateScratchFile(ParentFolder(path), ".zlp", fresh)) fail(again);
    if (const SystemError again = WriteAt(fresh, 0, bytes)) fail(again);
    error = ReplaceWithScratch(fresh, path);
  }
  if (error != 0) fail(error);
}

void OverwriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  ScratchFile file;
  const auto fail = [&path](SystemError error) { throw FileError(path, SystemReason(error)); };
  if (const SystemError error = CreateScratchFile(ParentFolder(path), ".zlp", file)) fail(error);
  if (const SystemError error = WriteAt(file, 0, bytes)) fail(error);
  if (const SystemError error = SyncData(file)) fail(error);
  SystemError error = GiveScratchName(file, path);
  if (IsNameTaken(error)) error = ReplaceWithScratch(file, path);
  if (error != 0) fail(error);
}

void SetRewriteFaultForTesting(RewriteFault fault) { TestFault() = std::move(fault); }

void ReplaceFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  AtomicReplacement replacement(path);
  replacement.Write(bytes);
  replacement.Commit();
}

}  // namespace dideroz
