// Fixtures for the tests: a messenger that answers from a script, private
// folders, and .ace bytes built here independently of the program's writer.
#ifndef DIDEROZ_TESTS_SUPPORT_TEST_SUPPORT_H_
#define DIDEROZ_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ace_image.h"
#include "core/messages.h"
#include <algorithm>

namespace dideroz::testing {

// Records every message; answers with the next scripted answer, or with the
// message's default when the script has run out.
class ScriptedMessenger : public Messenger {
 public:
  explicit ScriptedMessenger(std::deque<Answer> script = {}) : script_(std::move(script)) {}
  Answer Show(const Message& message) override;

  const std::vector<Message>& shown() const { return shown_; }
  std::vector<std::string> Texts() const;

 private:
  std::deque<Answer> script_;
  std::vector<Message> shown_;
};

// A fresh folder, removed with everything in it when the object goes. Its
// path is UTF-8, in the system's own form.
class ScratchFolder {
 public:
#ifdef _WIN32
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif

  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + kSeparator + name; }
  // Names in the folder, sorted, without "." and "..".
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

// Sets or removes a variable of the process environment, where the system's
// own calls see it too.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// Points TMPDIR (on Windows TMP and TEMP) at a private, empty folder while it
// lives, so a test can see every temporary file the program leaves behind.
class PrivateTempDir {
 public:
  PrivateTempDir();
  ~PrivateTempDir();
  const std::string& path() const { return folder_.path(); }
  std::vector<std::string> List() const { return folder_.List(); }

 private:
  ScratchFolder folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Marks a file immutable while it lives (chattr +i), so that not even root
// may change its mode or content; ok() is false where the file system or the
// user cannot do that, and the test then skips.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path);
  ~ImmutableFile();
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Picture-like pixels: smooth gradients with some noise. Channel 3, when
// present, is a coverage mask of 0 and 255 for alpha type 1 and a smooth
// alpha ramp for alpha type 8.
PixelArray PictureLike(std::int32_t side, std::int16_t alphaType, std::uint32_t seed = 1);

// The levels below `top` by a plain 2 x 2 mean with ties to even, computed
// here with doubles and no shared code; top first.
std::vector<PixelArray> IndependentChain(const PixelArray& top);

// A plain .ace file laid out from `levels` by this test code, in the surface
// format of the alpha type (14, 16, 17). Channel 3 becomes the mask bits
// (> 127) and, for format 17, the alpha plane. A single level gives a file
// without mips. Name and comment fields stay zero.
std::vector<std::uint8_t> BuildPlainAce(const std::vector<PixelArray>& levels,
                                        std::int16_t alphaType);

// The container of a plain file, made with zlib directly.
std::vector<std::uint8_t> Containerize(const std::vector<std::uint8_t>& plain);
// The plain file inside a container, inflated with zlib directly.
std::vector<std::uint8_t> Uncontainerize(const std::vector<std::uint8_t>& container);

// The head of a plain file as the writer lays it out: the header fields up
// to and including the first row offset entry (252 bytes for format 17),
// with the channel table left zero. Lengths are computed here, not by the
// program.
std::vector<std::uint8_t> PlainHead(std::int32_t side, std::int16_t alphaType, bool withMips);
// The full length of that plain file.
std::uint64_t PlainLength(std::int32_t side, std::int16_t alphaType, bool withMips);
// Writes `head` at the start of a file of `length` bytes whose rest is a
// hole: a sparse file that costs no disk space.
void WriteSparseFile(const std::string& path, const std::vector<std::uint8_t>& head,
                     std::uint64_t length);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_SUPPORT_TEST_SUPPORT_H_
