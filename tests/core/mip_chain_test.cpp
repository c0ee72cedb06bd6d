#include "core/ace_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "core/coding.h"
#include "core/probe.h"
#include "core/file_error.h"
#include "support/test_support.h"

#include "ace_file_fixtures.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BuildPlainAce;
using testing::Containerize;
using testing::IndependentChain;
using testing::PictureLike;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::WriteBytes;
using testing::ExpectedOutput;
using testing::Int32At;
using testing::ReducedValue;
using testing::StaleInput;

TEST(RebuildTest, BoxFilterRoundsTiesToEven) {
  const std::pair<std::array<std::uint8_t, 4>, int> rows[] = {
      {{0, 0, 1, 1}, 0},       {{1, 1, 2, 2}, 2},       {{3, 3, 2, 2}, 2},     {{0, 0, 255, 255}, 128},
      {{255, 255, 255, 254}, 255}, {{254, 254, 255, 255}, 254}, {{0, 0, 0, 255}, 64}, {{0, 255, 255, 255}, 191},
  };
  for (const auto& [values, expected] : rows) {
    EXPECT_EQ(ReducedValue(values), expected) << int(values[0]) << int(values[1]) << int(values[2]) << int(values[3]);
  }
}

}  // namespace
}  // namespace dideroz
