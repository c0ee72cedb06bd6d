// The pieces of the batch mode's JSON lines: strings escaped as JSON wants
// them, whatever bytes a file name holds.
#ifndef DIDEROZ_CLI_JSON_TEXT_H_
#define DIDEROZ_CLI_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace dideroz {

// True when `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// `text` as a JSON string, quotes included: the quote, the backslash and
// every control character escaped; well-formed UTF-8 passed through as it
// is; each byte that is not part of well-formed UTF-8 becomes U+FFFD, so the
// result is always valid JSON.
std::string JsonString(std::string_view text);

// The bytes of `text` in base64 (RFC 4648, with padding): how a file name
// that is not UTF-8 is given back exactly.
std::string Base64(std::string_view text);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_JSON_TEXT_H_
