// A record of the compressed texture files known to hold exactly what a
// compressor makes of the texture they inflate to: each container a rebuild
// wrote, and each one that a rebuild compressed again and found the same.
// A later run that finds such a file's texture to be the rebuild's knows,
// without compressing it again, that the file is what a rebuild would
// write. A file is known by the digest of its bytes (their length, CRC-32
// and Adler-32) together with the compressor and its library's version; no
// name or other trace of it is kept.
#ifndef DIDEROZ_CORE_VERIFIED_STREAMS_H_
#define DIDEROZ_CORE_VERIFIED_STREAMS_H_

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/settings.h"

namespace dideroz {

// The digest of a file's bytes, taken piece by piece.
class FileDigest {
 public:
  void Add(std::span<const std::uint8_t> piece);
  // The record's key for these bytes written by `compressor`.
  std::string Key(Compressor compressor) const;

 private:
  std::uint64_t length_ = 0;
  std::uint32_t crc_ = 0;
  std::uint32_t adler_ = 1;
};

std::string DigestKey(std::span<const std::uint8_t> file, Compressor compressor);

class VerifiedStreams {
 public:
  // Where the record lives: $XDG_CACHE_HOME/dideroz (or ~/.cache/dideroz),
  // %LOCALAPPDATA%\DiderOz on Windows; empty when neither is known.
  static std::string DefaultPath();

  // Reads the record at `path`; one that is missing or cannot be read is
  // empty.
  explicit VerifiedStreams(std::string path);

  // Safe from every worker at once.
  bool Has(const std::string& key) const;
  void Add(const std::string& key);

  // Writes the record back, merged with what another run may have added
  // meanwhile, replacing the old one atomically; the oldest entries go
  // beyond kMostEntries. A record that cannot be written is left as it was:
  // it only saves work.
  void Save() const;

  static constexpr std::size_t kMostEntries = 200000;

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::vector<std::string> order_;  // oldest first
  std::unordered_set<std::string> keys_;
  std::size_t loaded_ = 0;  // entries read from the file
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_VERIFIED_STREAMS_H_
