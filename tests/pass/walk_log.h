// The walk as the runner's tests show it in their logs: a folder's path and
// a line end, a file's name behind two spaces, passed to the same `log` that
// gets the tasks' pieces, so a hook that throws on either is one hook.
#ifndef DIDEROZ_TESTS_PASS_WALK_LOG_H_
#define DIDEROZ_TESTS_PASS_WALK_LOG_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "pass/pass_runner.h"

namespace dideroz::testing {

inline std::function<void(const PassItem& item)> WalkLog(std::function<void(std::string_view)> log,
                                                         std::string_view lineEnd = "\r\n",
                                                         std::string_view beforeName = "  ") {
  return [log = std::move(log), lineEnd, beforeName](const PassItem& item) {
    if (const auto* folder = std::get_if<FolderEntered>(&item)) {
      log(folder->path + std::string(lineEnd));
    } else if (const auto* file = std::get_if<PassFile>(&item)) {
      log(std::string(beforeName) + file->name);
    }
  };
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_PASS_WALK_LOG_H_
