// What the tests of the texture's reader, writer and rebuild roads compute
// on their own to compare the program's output with.
#ifndef DIDEROZ_TESTS_CORE_ACE_FILE_FIXTURES_H_
#define DIDEROZ_TESTS_CORE_ACE_FILE_FIXTURES_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ace_file.h"
#include "core/coding.h"
#include "support/test_support.h"

namespace dideroz::testing {

inline std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) { return DecodeInt32(bytes.data() + offset); }

// What the program must write for `top`: the chain computed in the test,
// laid out by the test, with the writer's name and comment.
inline std::vector<std::uint8_t> ExpectedOutput(const PixelArray& top, std::int16_t alphaType) {
  std::vector<std::uint8_t> out = BuildPlainAce(IndependentChain(top), alphaType);
  const std::string name = "Unknown";
  const std::string comment = "----Zelopped by DiderOz----";
  std::copy(name.begin(), name.end(), out.begin() + 44);
  std::copy(comment.begin(), comment.end(), out.begin() + 60);
  // The test's builder leaves the channel table to the writer's fixed list.
  const std::int32_t entries[5][2] = {{8, 3}, {8, 4}, {8, 5}, {1, 2}, {8, 6}};
  const int channels = alphaType == 0 ? 3 : alphaType == 1 ? 4 : 5;
  for (int i = 0; i < channels; ++i) {
    EncodeFixed32(out.data() + 168 + 16 * i, static_cast<std::uint32_t>(entries[i][0]));
    EncodeFixed32(out.data() + 168 + 16 * i + 8, static_cast<std::uint32_t>(entries[i][1]));
  }
  return out;
}

// An input whose lower levels are wrong: every byte below level 0 is 0x77.
inline std::vector<std::uint8_t> StaleInput(const PixelArray& top, std::int16_t alphaType) {
  std::vector<PixelArray> chain = IndependentChain(top);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    std::fill(chain[i].data(), chain[i].data() + chain[i].size(), std::uint8_t{0x77});
  }
  return BuildPlainAce(chain, alphaType);
}

// Builds a 2 x 2 texture whose every channel holds the four values, and
// returns the 1 x 1 level's value.
inline int ReducedValue(std::array<std::uint8_t, 4> values, std::int16_t alphaType = 0) {
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  PixelArray top(2, 2, alphaType == 0 ? 3 : 4);
  for (std::int32_t k = 0; k < top.channels(); ++k) {
    top.at(0, 0, k) = values[0];
    top.at(0, 1, k) = values[1];
    top.at(1, 0, k) = values[2];
    top.at(1, 1, k) = values[3];
  }
  texture.SetTopLevel(top, alphaType);
  texture.BuildPlainFile();
  return texture.MipLevel(1).Data().at(0, 0, 0);
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_CORE_ACE_FILE_FIXTURES_H_
