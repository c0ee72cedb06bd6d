// Texture files for the front-end tests, laid out by the test support's
// independent builder, and the bytes a correct rebuild must leave.
#ifndef DIDEROZ_TESTS_SUPPORT_TEXTURE_FILES_H_
#define DIDEROZ_TESTS_SUPPORT_TEXTURE_FILES_H_

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/utf8_path.h"
#include "support/test_support.h"

namespace dideroz::testing {

enum class Texture {
  None,              // no file at all
  Colour,            // 16 x 16, colour only, plain, stale lower levels
  ColourCompressed,  // the same in the compressed container
  Mask,              // 16 x 16 with a 1-bit mask
  Alpha,             // 16 x 16 with 8-bit alpha
  Big1024NoMips,     // 1024 x 1024 colour without mip levels
  Dxt1,              // a DXT1 header: recognised, never rebuilt
  ReadOnly,          // Colour with the owner's write bit cleared
  Alpha256,          // 256 x 256 with 8-bit alpha, stale lower levels
};

inline std::int16_t AlphaTypeOf(Texture texture) {
  if (texture == Texture::Mask) return 1;
  if (texture == Texture::Alpha || texture == Texture::Alpha256) return 8;
  return 0;
}

inline std::int32_t SideOf(Texture texture) {
  if (texture == Texture::Alpha256) return 256;
  return texture == Texture::Big1024NoMips ? 1024 : 16;
}

// The top level of a texture; the same every time it is asked for.
inline PixelArray TopLevel(Texture texture) {
  return PictureLike(SideOf(texture), AlphaTypeOf(texture), 7);
}

// The file's bytes: a top level and lower levels that do not follow from it,
// so a rebuild that kept them would show.
inline std::vector<std::uint8_t> TextureBytes(Texture texture) {
  const std::int16_t alphaType = AlphaTypeOf(texture);
  std::vector<PixelArray> levels{TopLevel(texture)};
  if (texture != Texture::Big1024NoMips) {
    for (std::int32_t side = SideOf(texture) / 2; side >= 1; side /= 2) {
      levels.push_back(PictureLike(side, alphaType, static_cast<std::uint32_t>(100 + side)));
    }
  }
  std::vector<std::uint8_t> bytes = BuildPlainAce(levels, alphaType);
  if (texture == Texture::Dxt1) bytes[32] = 18;
  if (texture == Texture::ColourCompressed) bytes = Containerize(bytes);
  return bytes;
}

// Writes the texture at `path` (nothing for Texture::None).
inline void MakeTexture(const std::string& path, Texture texture) {
  if (texture == Texture::None) return;
  WriteBytes(path, TextureBytes(texture));
  if (texture == Texture::ReadOnly) {
    namespace fs = std::filesystem;
    fs::permissions(PathFromUtf8(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
}

// The plain file a rebuild must produce, apart from the name and comment
// texts, which the independent builder leaves out.
inline std::vector<std::uint8_t> ExpectedPlain(Texture texture, bool convertToMask) {
  std::int16_t alphaType = AlphaTypeOf(texture);
  if (convertToMask && alphaType == 8) alphaType = 1;
  return BuildPlainAce(IndependentChain(TopLevel(texture)), alphaType);
}

// Compares a rebuilt plain file with the expected one everywhere but the
// name and comment texts and the channel table, which the independent
// builder leaves empty (offsets 44 up to the row table).
inline ::testing::AssertionResult SamePlainTexture(const std::vector<std::uint8_t>& actual,
                                                   const std::vector<std::uint8_t>& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "length " << actual.size() << ", expected " << expected.size();
  }
  const std::size_t rowTable = 168 + 16 * std::size_t{expected[36]};
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (i >= 44 && i < rowTable) continue;
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure() << "first difference at byte " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

inline bool StartsWith(const std::vector<std::uint8_t>& bytes, const std::string& prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

inline bool OwnerMayWrite(const std::string& path) {
  namespace fs = std::filesystem;
  return (fs::status(PathFromUtf8(path)).permissions() & fs::perms::owner_write) != fs::perms::none;
}

#ifndef _WIN32
// Lowers the largest file this process may write while it lives, so that
// writing a bigger file fails even for a privileged user.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
};
#endif

// Replaces every "{file}" in `text` by `path`.
inline std::string WithPath(std::string text, const std::string& path) {
  for (std::size_t at = text.find("{file}"); at != std::string::npos;
       at = text.find("{file}", at + path.size())) {
    text.replace(at, 6, path);
  }
  return text;
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_SUPPORT_TEXTURE_FILES_H_
