// The floor of the single-file command line's work, as a whole process, for
// the command-line benchmarks to measure it against:
//
//   zlib_floor compress FILE   reads the container FILE, inflates its
//                              payload with zlib, deflates it again at
//                              zlib's default level and puts the new
//                              container in place of FILE
//   zlib_floor copy2 FILE      reads FILE and puts a copy in its place, twice
//
// Both write as the program does: a fresh file beside FILE, flushed to disk,
// then renamed over it (the core's ReplaceFileAtomically).
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ace_format.h"
#include "core/coding.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/platform.h"
#include "core/replacement.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int Compress(const std::string& path) {
  const Bytes container = dideroz::ReadWholeFile(path);
  if (container.size() <= dideroz::kContainerHeaderSize) return 1;
  const std::uint32_t payloadSize = dideroz::DecodeFixed32(container.data() + dideroz::kOffsetPayloadSize);
  Bytes payload(payloadSize);
  uLongf payloadLength = payloadSize;
  if (uncompress(payload.data(), &payloadLength, container.data() + dideroz::kContainerHeaderSize,
                 static_cast<uLong>(container.size() - dideroz::kContainerHeaderSize)) != Z_OK) {
    return 1;
  }
  Bytes packed(dideroz::kContainerHeaderSize + compressBound(payloadLength));
  std::copy(container.begin(), container.begin() + dideroz::kContainerHeaderSize, packed.begin());
  uLongf packedLength = static_cast<uLongf>(packed.size() - dideroz::kContainerHeaderSize);
  if (compress2(packed.data() + dideroz::kContainerHeaderSize, &packedLength, payload.data(), payloadLength,
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return 1;
  }
  packed.resize(dideroz::kContainerHeaderSize + packedLength);
  dideroz::ReplaceFileAtomically(path, packed);
  return 0;
}

int CopyTwice(const std::string& path) {
  for (int i = 0; i < 2; ++i) dideroz::ReplaceFileAtomically(path, dideroz::ReadWholeFile(path));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zlib_floor compress|copy2 FILE\n");
    return 2;
  }
  try {
    if (std::strcmp(argv[1], "compress") == 0) return Compress(argv[2]);
    if (std::strcmp(argv[1], "copy2") == 0) return CopyTwice(argv[2]);
  } catch (const dideroz::FileError& error) {
    std::fprintf(stderr, "zlib_floor: %s\n", error.what());
    return 1;
  }
  return 2;
}
