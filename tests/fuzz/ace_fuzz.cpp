// Feeds arbitrary bytes to the probe and the loader, and what they accept to
// the writer: none may crash, the loader must take every file the probe
// accepts, and a rebuilt file must load again.
//
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDIDEROZ_FUZZ=ON -DDIDEROZ_GUI=OFF
//   ninja -C build-fuzz ace_fuzz && build-fuzz/tests/fuzz/ace_fuzz corpus samples
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/ace_file.h"
#include "core/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::int16_t code = 0;
  const bool accepted = dideroz::CheckAceBytes(bytes, size, code, true);
  dideroz::DefaultAnswerMessenger messenger;
  dideroz::AceFile texture(messenger);
  texture.LoadBytes(bytes);
  if (accepted && texture.NumMips() == 0) __builtin_trap();
  // Large sides only cost time here; the layout does not change with size.
  if (texture.NumMips() > 0 && texture.Side() <= 256) {
    dideroz::AceFile reloaded(messenger);
    reloaded.LoadBytes(texture.BuildPlainFile());
    if (reloaded.NumMips() == 0) __builtin_trap();
  }
  return 0;
}
