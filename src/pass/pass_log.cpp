/*
 * Builds the fixed texts around a pass and keeps the log with a running character count, so its
 * length is known without rescanning the text. The two counts functions share one builder and take
 * that length as a plain number, so they touch no PassLog.
 */
#include "pass/pass_log.h"

#include <utility>

namespace dideroz {

namespace {

std::optional<Message> CountsMessage(std::int32_t foundCount, const char* doneText,
                                     std::int32_t doneCount, std::size_t logCharacters) {
  // The limit itself still counts as short: 20000 characters give no message, 20001 do.
  if (logCharacters <= kLongLogCharacters) return std::nullopt;
  std::string text = ".ace files found: " + std::to_string(foundCount);
  text += kLogLineEnd;
  text += doneText + std::to_string(doneCount);
  return Message{std::move(text), Icon::Information, Buttons::Ok, Answer::Ok};
}

}  // namespace

// The text carries no line end, so the caller has to add it.
std::string StopLineText(std::int64_t done, std::int64_t found) {
  return "Pass stopped after " + std::to_string(done) + " of " + std::to_string(found) +
         " ace files";
}

std::string PassHeaderText(bool scan, std::string_view root, bool includeSubfolders) {
  std::string header = scan ? "Scanning " : "Zelopping files in ";
  header += root;
  if (includeSubfolders) header += " and subdirectories";
  header += "...";
  return header;
}

void PassLog::Append(std::string_view piece) {
  text_.append(piece);
  // Count characters, not bytes: UTF-8 continuation bytes do not start one.
  for (const char c : piece) {
    // "é" is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not. As each byte
    // is judged alone, a character split across two pieces still counts once.
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++characters_;
  }
}

void PassLog::Clear() {
  text_.clear();
  characters_ = 0;
}

std::optional<Message> ScanCountsMessage(const PassCounts& counts,
                                         std::size_t logCharacters) {
  return CountsMessage(counts.foundCount, ".ace files to zelop: ", counts.acceptedCount,
                       logCharacters);
}

std::optional<Message> ZelopCountsMessage(const PassCounts& counts,
                                          std::size_t logCharacters) {
  return CountsMessage(counts.foundCount, ".ace files zelopped: ", counts.zeloppedCount,
                       logCharacters);
}

}  // namespace dideroz
