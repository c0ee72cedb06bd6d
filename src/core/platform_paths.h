// Paths as each system writes them. Part of core/platform.h.
#ifndef DIDEROZ_CORE_PLATFORM_PATHS_H_
#define DIDEROZ_CORE_PLATFORM_PATHS_H_

#include <string>
#include <string_view>

namespace dideroz {

// The path separator of this system.
extern const char kPathSeparator;

// The folder part of a path ("." when it has none).
std::string ParentFolder(const std::string& path);

#ifdef _WIN32
// Windows speaks UTF-16; these convert at its door.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// A path for a Windows call: UTF-16, and in the long form ("\\?\") when it
// would be too long for the system's old limit.
std::wstring WidePath(const std::string& path);
// The system's text for an error code, in the user's language.
std::string SystemErrorText(unsigned long error);
#endif

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_PATHS_H_
