// The program keeps paths as UTF-8 text; std::filesystem keeps them in the
// system's own form (UTF-16 on Windows). These convert between the two
// without a detour through a Windows code page, which would lose every
// letter outside it.
#ifndef DIDEROZ_CORE_UTF8_PATH_H_
#define DIDEROZ_CORE_UTF8_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace dideroz {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(text);  // the bytes as they are, valid UTF-8 or not
#endif
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

}  // namespace dideroz

#endif  // DIDEROZ_CORE_UTF8_PATH_H_
