// Fixtures of the directory pass tests: texture files to plant in a tree and
// a recorder of everything a pass reports.
#ifndef DIDEROZ_TESTS_SUPPORT_ZELOP_DIR_FIXTURES_H_
#define DIDEROZ_TESTS_SUPPORT_ZELOP_DIR_FIXTURES_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pass/zelop_dir_pass.h"
#include "support/test_support.h"

namespace dideroz::testing {

// A plain texture with its full mip chain, which the probe accepts.
inline std::vector<std::uint8_t> AcceptedTexture(std::int32_t side, std::int16_t alphaType,
                                                 std::uint32_t seed = 1) {
  return BuildPlainAce(IndependentChain(PictureLike(side, alphaType, seed)), alphaType);
}

// A plain texture of the top level only: refused unless it is 1024 x 1024
// and the 1024 rule is on.
inline std::vector<std::uint8_t> TextureWithoutMips(std::int32_t side, std::int16_t alphaType,
                                                    std::uint32_t seed = 1) {
  return BuildPlainAce({PictureLike(side, alphaType, seed)}, alphaType);
}

inline void Plant(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteBytes(path, bytes);
}

inline void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

// Collects the log pieces and, for each file, the log as it stood when the
// pass asked before probing it.
struct PassRecorder {
  std::string log;
  std::vector<std::string> logBeforeFile;
  RebuildOptions options;  // handed out for every file

  RunnerHooks Hooks() {
    RunnerHooks hooks;
    hooks.log = [this](std::string_view piece) { log.append(piece); };
    hooks.beforeFile = [this](const PassFile&) {
      logBeforeFile.push_back(log);
      return options;
    };
    return hooks;
  }
};

// The whole log of a scan of `root`. A scan shows no message of its own.
inline std::string ScanLog(const std::string& root, PassSettings settings) {
  ScriptedMessenger messenger;
  PassRecorder recorder;
  DirectoryPass(settings, messenger, recorder.Hooks()).Scan(root);
  EXPECT_TRUE(messenger.shown().empty());
  return recorder.log;
}

// The files the log says were rebuilt.
inline int ZeloppedLines(const std::string& log) {
  int lines = 0;
  for (std::size_t at = log.find(": zelopped!"); at != std::string::npos;
       at = log.find(": zelopped!", at + 1)) {
    ++lines;
  }
  return lines;
}

// Joins lines, each ended by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_SUPPORT_ZELOP_DIR_FIXTURES_H_
