#include "cli/shell_quote.h"

#include <cstddef>
#include <cstdint>

namespace dideroz {

namespace {

// The length of the UTF-8 character at `at` (1 to 4), or 0 for a byte that
// does not start a well-formed one (overlong forms, surrogates and values
// past U+10FFFF included). `code` gets its value.
std::size_t CharacterAt(std::string_view text, std::size_t at, std::uint32_t& code) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) {
    code = first;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, code = first & 0x1FU, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code = first & 0x0FU, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code = first & 0x07U, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0U) != 0x80U) return 0;
    code = (code << 6) | (byte(at + i) & 0x3FU);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

// The letter of the escapes a shell's $'...' knows by name, or 0.
char NamedEscape(std::uint32_t code) {
  switch (code) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
  }
}

}  // namespace

bool NeedsShellQuoting(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    std::uint32_t code = 0;
    const std::size_t length = CharacterAt(name, at, code);
    if (length == 0 || IsControl(code)) return true;
    at += length;
  }
  return false;
}

std::string ShellEscape(std::string_view name) {
  std::string quoted = "'";
  bool inEscapes = false;  // within a $'...' part
  const auto startEscape = [&] {
    if (!inEscapes) quoted += "'$'";
    inEscapes = true;
    quoted += '\\';
  };
  const auto octal = [&](unsigned char byte) {
    startEscape();
    quoted += static_cast<char>('0' + (byte >> 6));
    quoted += static_cast<char>('0' + ((byte >> 3) & 7));
    quoted += static_cast<char>('0' + (byte & 7));
  };
  for (std::size_t at = 0; at < name.size();) {
    std::uint32_t code = 0;
    const std::size_t length = CharacterAt(name, at, code);
    if (length == 0) {
      octal(static_cast<unsigned char>(name[at]));
      ++at;
      continue;
    }
    if (IsControl(code)) {
      if (const char letter = NamedEscape(code)) {
        startEscape();
        quoted += letter;
      } else {
        for (std::size_t i = 0; i < length; ++i) octal(static_cast<unsigned char>(name[at + i]));
      }
    } else if (code == '\'') {
      // Out of the quotes (and of a $'...' part), an escaped quote, back in.
      quoted += "'\\''";
      inEscapes = false;
    } else {
      if (inEscapes) quoted += "''";
      inEscapes = false;
      quoted.append(name.substr(at, length));
    }
    at += length;
  }
  quoted += '\'';
  return quoted;
}

std::string NameForLine(std::string_view name) {
  return NeedsShellQuoting(name) ? ShellEscape(name) : std::string(name);
}

}  // namespace dideroz
