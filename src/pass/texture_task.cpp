#include "pass/texture_task.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/dxt1_rebuild.h"
#include "core/file_commands.h"
#include "core/failure_reason.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/platform.h"
#include "core/probe.h"
#include "core/rebuild.h"
#include "core/replacement.h"
#include "core/utf8_path.h"

namespace dideroz {

namespace {

class TextureJob {
 public:
  TextureJob(const PassFile& file, const TextureWork& work,
             const std::function<void(const FileOutcome&)>& probed)
      : file_(file),
        work_(work),
        check_(work.action == FileAction::Check),
        inPlace_(!check_ && !work.outputRoot),
        probed_(probed) {
    outcome_.file = file;
    outcome_.action = work.action;
  }

  FileOutcome Run() {
    // What one file can cause (a failed file service, a size beyond
    // memory, a thread the system would not give) is caught here, so one
    // bad entry never ends a pass; the texture is untouched on every such
    // way out, and the next one may well fit.
    try {
      if (work_.action == FileAction::Probe) {
        Probe();
      } else {
        Work();
      }
    } catch (const std::exception&) {
      Fail(FailureReason(std::current_exception(), file_.path));
    }
    return std::move(outcome_);
  }

 private:
  // Only a rebuild in place locks the texture it opens.
  TextureUse Use() const { return inPlace_ ? TextureUse::Rebuild : TextureUse::Read; }

  // Before the probe has read the file, a failure means it is unreadable.
  void Fail(std::string reason) {
    outcome_.result = read_ ? FileResult::Failed : FileResult::Unreadable;
    outcome_.reason = std::move(reason);
  }

  // The probe has told what the texture is.
  void Read(std::int16_t code) {
    read_ = true;
    outcome_.code = code;
    outcome_.description = DescribeAceType(code);
    if (probed_) probed_(outcome_);
  }

  // The probe alone, which reads only the head of a plain file.
  void Probe() {
    std::int16_t code = 0;
    const bool accepted = ProbeAceFile(file_.path, code, work_.addMipsTo1024s);
    Read(code);
    outcome_.result = accepted ? FileResult::Accepted : FileResult::Refused;
  }

  // The probe, then the rebuild its work asks for: shown to the user, of a
  // DXT1 texture, or compared with the file.
  void Work() {
    // Before anything reads the file, which may set its access time.
    if (work_.preserve && !check_) times_ = ReadFileTimes(file_.path);
    // A path named on the command line may be anything: the probe opens it
    // once, never waits on a pipe and reads only a regular file; the
    // rebuild replaces that very file, which only a rebuild in place locks.
    ProbedTexture probed = ProbeForRebuild(file_.path, work_.addMipsTo1024s, Use(),
                                           !file_.listedAsFile);
    if (work_.loader != nullptr) return RebuildShowingMessages(std::move(probed));
    outcome_.bytesBefore = outcome_.bytesAfter = static_cast<std::int64_t>(probed.fileBytes);
    texture_ = std::move(probed.texture);
    Read(probed.code);
    const std::int16_t formatValue = static_cast<std::int16_t>(probed.code & ~kFlagCompressed);
    if (work_.dxt1 && !probed.accepted && probed.code > 0 && (formatValue == 1 || formatValue == 2)) {
      return WorkOnDxt1();
    }
    if (!probed.accepted) {
      outcome_.result = FileResult::Refused;
      outcome_.reason = RefusalOf(probed);
      return;
    }
    RebuildComparing(probed);
  }

  // An accepted texture rebuilt from the probe's bytes and compared with
  // the file as it is made; delivered unless it is what the file holds.
  void RebuildComparing(ProbedTexture& probed) {
    const bool fileIsContainer = (probed.code & kFlagCompressed) != 0;

    // Nobody waits at a batch run to click OK: a texture made without a
    // messenger keeps the loader's refusal as a value, whose text goes in
    // the texture's line.
    const auto loadFailed = [this](const AceFile& texture) {
      outcome_.result = FileResult::NotRebuilt;
      outcome_.reason = "the loader refused it (" +
                        std::string(texture.Refusal() ? texture.Refusal()->text : "") + ")";
    };
    if (check_ || !work_.rebuild.compress) {
      // Rebuilt in the probe's buffer, each byte compared with the one it
      // replaces as the rows are produced.
      AceFile::PlainComparison found;
      {
        AceFile texture;  // let go before the texture is delivered
        if (texture.RebuildComparing(probed.plain, work_.rebuild, found) != 0) return loadFailed(texture);
      }
      if (check_) {
        outcome_.result = found.sameLowerLevels ? FileResult::Current : FileResult::Stale;
        return;
      }
      // A plain file that holds the rebuild and nothing more.
      return Deliver(probed.plain, !fileIsContainer && probed.exact && found.sameFile);
    }

    // Compressed: the container is compared with the file's bytes as it is
    // made; the file is written only from the first byte that differs, and
    // not at all when every byte is the same. Only a container that holds
    // its plain form and nothing else can be the same. It is read once more
    // from the open file, and no further than a container that a rebuild
    // can write: a longer file is not current anyway.
    const std::vector<std::uint8_t> original =
        fileIsContainer && probed.exact
            ? ReadTextureStart(texture_, file_.path, 2 * LargestPlainFileBytes() + 4096)
            : std::vector<std::uint8_t>();
    const bool originalWhole = original.size() == texture_.length();
    const Compressor compressor = work_.rebuild.compressor;
    // A rebuild of a rebuilt texture is that texture again, except after the
    // mask conversion, whose lower levels come from the alpha it replaces:
    // so the record is asked only without it.
    if (!original.empty() && originalWhole && !work_.rebuild.convertAlphaToMask &&
        work_.verified != nullptr && work_.verified->Has(DigestKey(original, compressor))) {
      // These bytes are what the compressor wrote of the texture they
      // hold: when the rebuild gives back that texture, they are what it
      // would write, and nothing needs compressing to know it. Otherwise
      // the rebuilt texture (which rebuilds to itself) goes on below.
      AceFile::PlainComparison found;
      AceFile texture;
      if (texture.RebuildComparing(probed.plain, work_.rebuild, found) != 0) return loadFailed(texture);
      if (found.sameFile) {
        outcome_.result = FileResult::AlreadyCurrent;
        return;
      }
    }
    if (work_.outputRoot) {
      std::vector<std::uint8_t> container;
      std::int16_t built = 0;
      {
        AceFile texture;  // let go before the copy is delivered
        built = texture.RebuildCompressed(
            std::move(probed.plain), work_.rebuild, [&container](std::span<const std::uint8_t> piece) {
              container.insert(container.end(), piece.begin(), piece.end());
            });
        if (built == kZelopLoadFailed) return loadFailed(texture);
      }
      if (built != 0) return CompressionFailed(built);
      return Deliver(container, originalWhole && container == original);
    }
    WriteFromFirstDifference writer(file_.path, original, *this);
    std::int16_t built = 0;
    {
      AceFile texture;  // let go before the container is put in place
      built = texture.RebuildCompressed(std::move(probed.plain), work_.rebuild,
                                        [&writer](std::span<const std::uint8_t> piece) { writer.Take(piece); });
      if (built == kZelopLoadFailed) return loadFailed(texture);
    }
    if (built != 0) return CompressionFailed(built);
    if (!writer.blocked() && writer.Same() && originalWhole) {
      if (work_.verified != nullptr) work_.verified->Add(writer.Key(compressor));
      outcome_.result = FileResult::AlreadyCurrent;
      return;
    }
    std::optional<std::string> refusal;
    writer.Commit([this, &refusal, &original, originalWhole] {
      refusal = KeepBackup(originalWhole ? std::span<const std::uint8_t>(original) : std::span<const std::uint8_t>());
      return !refusal;
    });
    if (writer.blocked()) return Fail(kReadOnlyReason);
    if (refusal) return Refuse(*refusal);
    KeepTimes(file_.path, true);
    outcome_.bytesAfter = static_cast<std::int64_t>(writer.total());
    if (work_.verified != nullptr) work_.verified->Add(writer.Key(compressor));
    outcome_.result = FileResult::Rebuilt;
  }

  // The window's rebuild in place: the loader's messages are shown and
  // answered, and the rebuild goes on from the bytes the probe read, so the
  // texture is read and inflated once. The window's log shows no sizes.
  void RebuildShowingMessages(ProbedTexture probed) {
    Read(probed.code);
    if (!probed.accepted) {
      outcome_.result = FileResult::Refused;
      return;
    }
    const bool zelopped = DiderOz(file_.path, work_.rebuild, *work_.loader, std::move(probed));
    outcome_.result = zelopped ? FileResult::Rebuilt : FileResult::NotRebuilt;
  }

  // Why the probe refused the texture, in plain words.
  static std::string RefusalOf(const ProbedTexture& probed) {
    if (!probed.refusal.empty()) return probed.refusal;
    return "it cannot be rebuilt";
  }

  // A texture that was accepted but is not written after all: nothing of
  // it is touched.
  void Refuse(std::string reason) {
    outcome_.result = FileResult::Refused;
    outcome_.reason = std::move(reason);
    outcome_.written.clear();
  }

  // The old file at its backup name, made exclusively before the texture is
  // replaced; the reason for refusing the texture when that name is taken.
  // `whole`, when not empty, is every byte of the file, already read.
  std::optional<std::string> KeepBackup(std::span<const std::uint8_t> whole = {}) const {
    if (!work_.backupSuffix) return std::nullopt;
    const std::string backup = file_.path + *work_.backupSuffix;
    try {
      if (whole.empty()) {
        CreateFileAtomically(backup, ReadTextureStart(texture_, file_.path, texture_.length()));
      } else {
        CreateFileAtomically(backup, whole);
      }
    } catch (const FileError& error) {
      if (error.reason() != "File exists") throw;
      return "its backup name " + backup + " is taken, and a backup never replaces a file";
    }
    return std::nullopt;
  }

  // The texture's times on `path`, when they are kept.
  void KeepTimes(const std::string& path, bool followLink) const {
    if (times_) WriteFileTimes(path, *times_, followLink);
  }

  // A copy below the output folder, which is never reached through a link:
  // a new one, or one that replaces an older copy there.
  void DeliverCopy(const std::vector<std::uint8_t>& bytes) {
    const std::string target = *work_.outputRoot + "/" + file_.relative;
    outcome_.written = target;
    outcome_.bytesAfter = static_cast<std::int64_t>(bytes.size());
    try {
      CreateFileBelow(*work_.outputRoot, file_.relative, bytes);
      KeepTimes(target, false);
      outcome_.result = FileResult::Rebuilt;
      return;
    } catch (const FileError& error) {
      if (error.reason() != "File exists") throw;
    }
    // The folders on the way were checked: only the name itself is taken.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(PathFromUtf8(target), error);
    if (error) throw FileError(target, error.message());
    if (std::filesystem::is_symlink(status)) {
      if (!work_.overwrite) {
        return Refuse("a link is at its copy's name " + target +
                      ", which is never followed (--overwrite replaces the link)");
      }
    } else if (!std::filesystem::is_regular_file(status)) {
      return Refuse("its copy's name " + target + " is taken by something that is not a file");
    } else if (ReadWholeFile(target) == bytes) {
      outcome_.result = FileResult::AlreadyCurrent;
      return;
    } else if (!work_.overwrite) {
      return Refuse("a different file is at its copy's name " + target + " (--overwrite replaces it)");
    }
    OverwriteFileAtomically(target, bytes);
    KeepTimes(target, false);
    outcome_.result = FileResult::Rebuilt;
  }

  // A DXT1 texture, rebuilt whole in memory: its file is read at most to
  // the size of the largest DXT1 texture.
  void WorkOnDxt1() {
    // The probe let the file go, as it does every texture it refuses: it is
    // opened again, and read and replaced through that one opening.
    OpenTexture(file_.path, Use(), texture_, !file_.listedAsFile);
    const std::optional<std::vector<std::uint8_t>> original = ReadDxt1File(texture_, file_.path);
    if (!original) {
      outcome_.result = FileResult::Refused;
      outcome_.reason = "DXT1: the file is longer than any DXT1 texture";
      return;
    }
    Dxt1Rebuilt rebuilt = RebuildDxt1File(*original, check_);
    if (!rebuilt.refusal.empty()) {
      outcome_.result = FileResult::Refused;
      outcome_.reason = "DXT1: " + rebuilt.refusal;
      return;
    }
    if (check_) {
      outcome_.result = rebuilt.lowerLevelsSame ? FileResult::Current : FileResult::Stale;
      outcome_.psnrDb = rebuilt.psnrDb.value_or(std::numeric_limits<double>::infinity());
      return;
    }
    if (work_.rebuild.compress) {
      const std::int32_t status = WrapInContainer(rebuilt.plain);
      if (status != 0) return CompressionFailed(status);
    }
    Deliver(rebuilt.plain, rebuilt.plain == *original, *original);
  }

  // Writes a rebuilt texture held in memory: below the output folder, or in
  // place unless it is current. `whole` as KeepBackup takes it.
  void Deliver(const std::vector<std::uint8_t>& bytes, bool current,
               std::span<const std::uint8_t> whole = {}) {
    if (work_.outputRoot) return DeliverCopy(bytes);
    if (current) {
      outcome_.result = FileResult::AlreadyCurrent;
      return;
    }
    if (!MayWrite()) return Fail(kReadOnlyReason);
    if (std::optional<std::string> refusal = KeepBackup(whole)) return Refuse(*refusal);
    AtomicReplacement replacement(file_.path, &texture_);
    replacement.Write(bytes);
    replacement.Commit();
    KeepTimes(file_.path, true);
    outcome_.bytesAfter = static_cast<std::int64_t>(bytes.size());
    outcome_.result = FileResult::Rebuilt;
  }

  // False for a read-only texture, unless -f cleared its mark.
  bool MayWrite() {
    if (!IsMarkedReadOnly(texture_, file_.path)) return true;
    if (!work_.force) return false;
    ClearReadOnlyMark(texture_, file_.path);
    return true;
  }

  // The sink of a compressed rebuild in place: while the container's bytes
  // equal the file's, nothing is written; from the first that differs the
  // replacement gets the equal part and everything after it.
  class WriteFromFirstDifference {
   public:
    WriteFromFirstDifference(const std::string& path, const std::vector<std::uint8_t>& original,
                             TextureJob& job)
        : path_(path), original_(original), job_(job) {}

    void Take(std::span<const std::uint8_t> piece) {
      total_ += piece.size();
      digest_.Add(piece);
      if (blocked_) return;
      if (!replacement_) {
        if (matched_ + piece.size() <= original_.size() &&
            std::equal(piece.begin(), piece.end(), original_.begin() + static_cast<std::ptrdiff_t>(matched_))) {
          matched_ += piece.size();
          return;
        }
        if (!StartReplacement()) return;
      }
      replacement_->Write(piece);
    }

    bool blocked() const { return blocked_; }
    // The record's key of the container as it was made.
    std::string Key(Compressor compressor) const { return digest_.Key(compressor); }
    // True when the container is the file's bytes, all of them.
    bool Same() const { return !replacement_ && matched_ == original_.size(); }

    // The container's length.
    std::uint64_t total() const { return total_; }

    // Puts the container in place (one that ended before the file did is
    // written now), unless the file may not be written or `mayReplace`
    // says no at the last moment.
    template <typename MayReplace>
    void Commit(const MayReplace& mayReplace) {
      if (blocked_) return;
      if (!replacement_ && !StartReplacement()) return;
      if (!mayReplace()) {
        replacement_.reset();
        return;
      }
      replacement_->Commit();
    }

   private:
    // The replacement, given the part that equals the file so far; false
    // (and blocked from then on) when the file may not be written.
    bool StartReplacement() {
      if (!job_.MayWrite()) {
        blocked_ = true;
        return false;
      }
      replacement_.emplace(path_, &job_.texture_);
      replacement_->Write(std::span<const std::uint8_t>(original_.data(), matched_));
      return true;
    }

    const std::string& path_;
    const std::vector<std::uint8_t>& original_;
    TextureJob& job_;
    std::size_t matched_ = 0;
    std::uint64_t total_ = 0;
    bool blocked_ = false;
    FileDigest digest_;
    std::optional<AtomicReplacement> replacement_;
  };

  void CompressionFailed(std::int32_t status) {
    outcome_.result = FileResult::NotRebuilt;
    outcome_.reason = "compression failed (zlib status " + std::to_string(status) + ")";
  }

  const PassFile& file_;
  const TextureWork& work_;
  const bool check_;  // compare only, write nothing
  const bool inPlace_;  // the texture itself is replaced
  const std::function<void(const FileOutcome&)>& probed_;
  FileOutcome outcome_;
  bool read_ = false;  // the probe has read the file
  std::optional<FileTimes> times_;  // the texture's times, when they are kept
  TextureHandle texture_;
};

}  // namespace

FileOutcome WorkOnTexture(const PassFile& file, const TextureWork& work,
                          const std::function<void(const FileOutcome& outcome)>& probed) {
  return TextureJob(file, work, probed).Run();
}

}  // namespace dideroz
