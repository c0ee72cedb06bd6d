// The log of the directory window's passes: its line end, the window's
// copy of the text with its length in characters, the counters of a pass,
// the line that ends a stopped pass, and the message that repeats the
// counts when the log has grown long.
#ifndef DIDEROZ_PASS_PASS_LOG_H_
#define DIDEROZ_PASS_PASS_LOG_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/messages.h"

namespace dideroz {

// Every line of the log ends with these two characters.
inline constexpr std::string_view kLogLineEnd = "\r\n";
// A log longer than this repeats the pass's counts in a message box.
inline constexpr std::size_t kLongLogCharacters = 20000;

// The counters of one pass, shared by every folder it visits.
struct PassCounts {
  std::int32_t foundCount = 0;     // .ace files met
  std::int32_t acceptedCount = 0;  // files the probe accepted (scan)
  std::int32_t zeloppedCount = 0;  // files rebuilt and replaced (rebuild)
};

// The line that ends a stopped pass.
std::string StopLineText(std::int64_t done, std::int64_t found);

// The line that starts a pass from `root`, without its line end.
std::string PassHeaderText(bool scan, std::string_view root, bool includeSubfolders);

// What a folder that cannot be listed is said to be, before the reason.
inline constexpr std::string_view kCannotListFolder = "cannot list this folder: ";

// The window's log: the text every pass appends to, with CR LF line ends,
// and its length in characters (a line end counts as two).
class PassLog {
 public:
  void Append(std::string_view piece);
  void Clear();
  const std::string& Text() const { return text_; }
  std::size_t Characters() const { return characters_; }

 private:
  std::string text_;          // UTF-8
  std::size_t characters_ = 0;
};

// The message that repeats a pass's counts when the log has grown past
// kLongLogCharacters; nothing for a shorter log.
std::optional<Message> ScanCountsMessage(const PassCounts& counts,
                                         std::size_t logCharacters);
std::optional<Message> ZelopCountsMessage(const PassCounts& counts,
                                          std::size_t logCharacters);

}  // namespace dideroz

#endif  // DIDEROZ_PASS_PASS_LOG_H_
