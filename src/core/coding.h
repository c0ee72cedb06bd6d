// Little-endian fixed-width fields, the byte order of every .ace field.
// All file bytes are read and written through these helpers on explicit
// offsets; nothing casts file bytes to structs.
#ifndef DIDEROZ_CORE_CODING_H_
#define DIDEROZ_CORE_CODING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace dideroz {

inline void EncodeFixed32(std::uint8_t* dst, std::uint32_t value) {
  dst[0] = static_cast<std::uint8_t>(value);
  dst[1] = static_cast<std::uint8_t>(value >> 8);
  dst[2] = static_cast<std::uint8_t>(value >> 16);
  dst[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint32_t DecodeFixed32(const std::uint8_t* src) {
  return static_cast<std::uint32_t>(src[0]) |
         (static_cast<std::uint32_t>(src[1]) << 8) |
         (static_cast<std::uint32_t>(src[2]) << 16) |
         (static_cast<std::uint32_t>(src[3]) << 24);
}

inline std::int32_t DecodeInt32(const std::uint8_t* src) {
  return static_cast<std::int32_t>(DecodeFixed32(src));
}

// Writes a signed 32-bit field at `offset`; the caller has sized `out`.
inline void PutInt32At(std::vector<std::uint8_t>& out, std::size_t offset,
                       std::int32_t value) {
  EncodeFixed32(out.data() + offset, static_cast<std::uint32_t>(value));
}

// Writes text bytes at `offset`, without length prefix or end marker.
inline void PutTextAt(std::vector<std::uint8_t>& out, std::size_t offset,
                      std::string_view text) {
  std::memcpy(out.data() + offset, text.data(), text.size());
}

// True when `bytes` holds at least offset + 4 bytes; reads nothing.
inline bool HasInt32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return bytes.size() >= 4 && offset <= bytes.size() - 4;
}

}  // namespace dideroz

#endif  // DIDEROZ_CORE_CODING_H_
