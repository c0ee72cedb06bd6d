// Sets aside every environment entry named "temp" in any letter case while
// it lives, so a test decides alone what the bitmap folder is.
#ifndef DIDEROZ_TESTS_VIEWER_TEMP_ENTRIES_H_
#define DIDEROZ_TESTS_VIEWER_TEMP_ENTRIES_H_

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"

namespace dideroz::testing {

class TempEntriesSetAside {
 public:
  TempEntriesSetAside() {
    for (const auto& [name, value] : EnvironmentEntries()) {
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lower == "temp") saved_.emplace_back(name, value);
    }
    for (const auto& entry : saved_) unsetenv(entry.first.c_str());
  }
  ~TempEntriesSetAside() {
    unsetenv("TEMP");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  TempEntriesSetAside(const TempEntriesSetAside&) = delete;
  TempEntriesSetAside& operator=(const TempEntriesSetAside&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_VIEWER_TEMP_ENTRIES_H_
