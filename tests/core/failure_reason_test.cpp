// The user's reason for what went wrong on a file, the same on every road.
#include "core/failure_reason.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_error.h"

namespace dideroz {
namespace {

TEST(FailureReasonTest, TheReasonNamesAnotherFileButNotTheTextureItself) {
  const std::string texture = "/route/a.ace";
  struct Row {
    const char* what;
    std::exception_ptr error;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"the texture", std::make_exception_ptr(FileError(texture, "Permission denied")), "Permission denied"},
      {"no file named", std::make_exception_ptr(FileError("", "Input/output error")), "Input/output error"},
      {"another file", std::make_exception_ptr(FileError("/route/.a.ace.tmp", "No space left on device")),
       "/route/.a.ace.tmp: No space left on device"},
      {"memory", std::make_exception_ptr(std::bad_alloc()), "not enough memory"},
      {"anything else", std::make_exception_ptr(std::runtime_error("no thread")), "no thread"},
  };
  for (const Row& row : rows) EXPECT_EQ(FailureReason(row.error, texture), row.reason) << row.what;
  // Without a texture, a file service's failure names its file.
  EXPECT_EQ(FailureReason(std::make_exception_ptr(FileError(texture, "Permission denied"))),
            texture + ": Permission denied");
  // What is no standard exception is not for the user's words.
  EXPECT_THROW(FailureReason(std::make_exception_ptr(42), texture), int);
}

}  // namespace
}  // namespace dideroz
