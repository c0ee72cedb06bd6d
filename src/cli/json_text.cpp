/*
 * Turns arbitrary bytes into text fit for JSON, either as an escaped string or as base64. IsUtf8
 * and JsonString step through their input with the same sequence check, so JsonString substitutes
 * U+FFFD exactly where that check fails. Base64 ignores the encoding and keeps every byte
 * recoverable.
 */
#include "cli/json_text.h"

#include <cstdint>

namespace dideroz {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it does not start with one.
std::size_t Utf8SequenceLength(std::string_view text) {
  // The lead byte is read without a size check, so `text` must not be empty; both calling loops
  // test that first.
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range the second byte may take, which rules out overlong forms,
  // surrogates and code points past U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 80, an overlong form of U+0000, fails because 80 is below A0; ED A0 80, the surrogate
    // U+D800, fails because A0 is above 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Has to come before byte(1), because a sequence cut off at the end of the text may lack that
  // byte.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string json;
  json.reserve(text.size() + 2);
  json.push_back('"');
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      json += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
      // Only one byte is dropped, so the bytes C3 41 give U+FFFD followed by a plain A instead of
      // losing the A.
      text.remove_prefix(1);
      continue;
    }
    const char c = text[0];
    if (length > 1) {
      json.append(text.substr(0, length));
    } else if (c == '"') {
      json += "\\\"";
    } else if (c == '\\') {
      json += "\\\\";
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) {
      const auto code = static_cast<std::uint8_t>(c);
      json += "\\u00";
      json.push_back(kHex[code >> 4]);
      json.push_back(kHex[code & 0xF]);
    } else {
      json.push_back(c);
    }
    text.remove_prefix(length);
  }
  json.push_back('"');
  return json;
}

std::string Base64(std::string_view text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  encoded.reserve((text.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    // The cast to an unsigned byte keeps a negative char from spreading sign bits over the whole
    // group.
    const std::uint32_t group = (std::uint32_t{static_cast<std::uint8_t>(text[i])} << 16) |
                                (std::uint32_t{static_cast<std::uint8_t>(text[i + 1])} << 8) |
                                std::uint32_t{static_cast<std::uint8_t>(text[i + 2])};
    for (int shift = 18; shift >= 0; shift -= 6) encoded.push_back(kAlphabet[(group >> shift) & 0x3F]);
  }
  const std::size_t rest = text.size() - i;
  if (rest > 0) {
    // A lone byte 4D becomes 4D0000, whose top six-bit values 19 and 16 give "TQ", padded to
    // "TQ==".
    std::uint32_t group = std::uint32_t{static_cast<std::uint8_t>(text[i])} << 16;
    if (rest == 2) group |= std::uint32_t{static_cast<std::uint8_t>(text[i + 1])} << 8;
    encoded.push_back(kAlphabet[(group >> 18) & 0x3F]);
    encoded.push_back(kAlphabet[(group >> 12) & 0x3F]);
    encoded.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    encoded.push_back('=');
  }
  return encoded;
}

}  // namespace dideroz
