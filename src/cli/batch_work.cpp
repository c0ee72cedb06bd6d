#include "cli/batch_work.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "core/ace_file.h"
#include "core/ace_format.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/platform.h"
#include "core/probe.h"

namespace dideroz {

namespace {

// Keeps what the loader says; nobody waits at a batch run to click OK.
class CollectingMessenger final : public Messenger {
 public:
  Answer Show(const Message& message) override {
    if (!texts_.empty()) texts_ += "; ";
    texts_ += message.text;
    return message.defaultAnswer;
  }
  const std::string& texts() const { return texts_; }

 private:
  std::string texts_;
};

// A file service's reason, naming the file only when it is not the texture
// (a folder below the output folder, say).
std::string ReasonFor(const FileError& error, const std::string& texturePath) {
  if (error.path().empty() || error.path() == texturePath) return error.reason();
  return error.path() + ": " + error.reason();
}

class TextureJob {
 public:
  TextureJob(const PassFile& file, const BatchWork& work) : file_(file), work_(work) {
    outcome_.file = file;
    outcome_.action = work.check ? FileAction::Check : FileAction::Rebuild;
  }

  FileOutcome Run() {
    try {
      Work();
    } catch (const FileError& error) {
      Fail(ReasonFor(error, file_.path));
    } catch (const std::bad_alloc&) {
      // The texture is untouched, and the next one may well fit.
      Fail("not enough memory");
    } catch (const std::exception& error) {
      Fail(error.what());
    }
    return std::move(outcome_);
  }

 private:
  // Before the probe has read the file, a failure means it is unreadable.
  void Fail(std::string reason) {
    outcome_.result = probed_ ? FileResult::Failed : FileResult::Unreadable;
    outcome_.reason = std::move(reason);
  }

  void Work() {
    // A path named on the command line may be anything: the probe opens it
    // once, never waits on a pipe and reads only a regular file; the
    // rebuild replaces that very file, which only a rebuild in place locks.
    const bool inPlace = !work_.check && !work_.outputRoot;
    ProbedTexture probed = ProbeForRebuild(file_.path, work_.addMipsTo1024s,
                                           inPlace ? TextureUse::Rebuild : TextureUse::Read,
                                           !file_.listedAsFile);
    probed_ = true;
    texture_ = std::move(probed.texture);
    outcome_.code = probed.code;
    outcome_.description = DescribeAceType(probed.code);
    if (!probed.accepted) {
      outcome_.result = FileResult::Refused;
      return;
    }
    const bool fileIsContainer = (probed.code & kFlagCompressed) != 0;

    CollectingMessenger loader;
    const auto loadFailed = [this, &loader] {
      outcome_.result = FileResult::NotRebuilt;
      outcome_.reason = "the loader refused it (" + loader.texts() + ")";
    };
    if (work_.check || !work_.rebuild.compress) {
      std::vector<std::uint8_t> plain;
      if (AceFile(loader).RebuildPlainInMemory(probed.plain, work_.rebuild, plain) != 0) return loadFailed();
      if (work_.check) {
        outcome_.result = SameLowerLevels(probed.plain, plain) ? FileResult::Current : FileResult::Stale;
        return;
      }
      const bool current = !fileIsContainer && plain == probed.plain;
      std::vector<std::uint8_t>().swap(probed.plain);
      return Deliver(plain, current);
    }

    // Compressed: the container is compared with the file's bytes as it is
    // made; the file is written only from the first byte that differs, and
    // not at all when every byte is the same.
    // Read once more from the open file, and no further than a container
    // that a rebuild can write: a longer file is not current anyway.
    const std::vector<std::uint8_t> original =
        fileIsContainer ? ReadTextureStart(texture_, file_.path, 2 * LargestPlainFileBytes() + 4096)
                        : std::vector<std::uint8_t>();
    const bool originalWhole = original.size() == texture_.length();
    if (work_.outputRoot) {
      std::vector<std::uint8_t> container;
      const std::int16_t built = AceFile(loader).RebuildCompressed(
          std::move(probed.plain), work_.rebuild, [&container](std::span<const std::uint8_t> piece) {
            container.insert(container.end(), piece.begin(), piece.end());
          });
      if (built == kZelopLoadFailed) return loadFailed();
      if (built != 0) return CompressionFailed(built);
      return Deliver(container, originalWhole && container == original);
    }
    WriteFromFirstDifference writer(file_.path, original, *this);
    const std::int16_t built = AceFile(loader).RebuildCompressed(
        std::move(probed.plain), work_.rebuild,
        [&writer](std::span<const std::uint8_t> piece) { writer.Take(piece); });
    if (built == kZelopLoadFailed) return loadFailed();
    if (built != 0) return CompressionFailed(built);
    if (!writer.blocked() && writer.Same() && originalWhole) {
      outcome_.result = FileResult::AlreadyCurrent;
      return;
    }
    writer.Commit();
    if (writer.blocked()) return Fail(kReadOnlyReason);
    outcome_.result = FileResult::Rebuilt;
  }

  // Writes a rebuilt texture held in memory: below the output folder, or in
  // place unless it is current.
  void Deliver(const std::vector<std::uint8_t>& bytes, bool current) {
    if (work_.outputRoot) {
      CreateFileBelow(*work_.outputRoot, file_.relative, bytes);
      outcome_.written = *work_.outputRoot + "/" + file_.relative;
      outcome_.result = current ? FileResult::AlreadyCurrent : FileResult::Rebuilt;
      return;
    }
    if (current) {
      outcome_.result = FileResult::AlreadyCurrent;
      return;
    }
    if (!MayWrite()) return Fail(kReadOnlyReason);
    AtomicReplacement replacement(file_.path, &texture_);
    replacement.Write(bytes);
    replacement.Commit();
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
      if (blocked_) return;
      if (!replacement_) {
        if (matched_ + piece.size() <= original_.size() &&
            std::equal(piece.begin(), piece.end(), original_.begin() + static_cast<std::ptrdiff_t>(matched_))) {
          matched_ += piece.size();
          return;
        }
        if (!job_.MayWrite()) {
          blocked_ = true;
          return;
        }
        replacement_.emplace(path_, &job_.texture_);
        replacement_->Write(std::span<const std::uint8_t>(original_.data(), matched_));
      }
      replacement_->Write(piece);
    }

    bool blocked() const { return blocked_; }
    // True when the container is the file's bytes, all of them.
    bool Same() const { return !replacement_ && matched_ == original_.size(); }

    // Puts the container in place (one that ended before the file did is
    // written now), unless the file may not be written.
    void Commit() {
      if (blocked_) return;
      if (!replacement_) {
        if (!job_.MayWrite()) {
          blocked_ = true;
          return;
        }
        replacement_.emplace(path_, &job_.texture_);
        replacement_->Write(std::span<const std::uint8_t>(original_.data(), matched_));
      }
      replacement_->Commit();
    }

   private:
    const std::string& path_;
    const std::vector<std::uint8_t>& original_;
    TextureJob& job_;
    std::size_t matched_ = 0;
    bool blocked_ = false;
    std::optional<AtomicReplacement> replacement_;
  };

  void CompressionFailed(std::int32_t status) {
    outcome_.result = FileResult::NotRebuilt;
    outcome_.reason = "compression failed (zlib status " + std::to_string(status) + ")";
  }

  const PassFile& file_;
  const BatchWork& work_;
  FileOutcome outcome_;
  bool probed_ = false;
  TextureHandle texture_;
};

}  // namespace

FileOutcome WorkOnTexture(const PassFile& file, const BatchWork& work) {
  return TextureJob(file, work).Run();
}

}  // namespace dideroz
