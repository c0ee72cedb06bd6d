// The user's words for a failure, whichever road met it: the one place an
// exception becomes the reason a line or a box gives.
#ifndef DIDEROZ_CORE_FAILURE_REASON_H_
#define DIDEROZ_CORE_FAILURE_REASON_H_

#include <exception>
#include <string>

namespace dideroz {

// The reason given when the machine runs out of memory on a file.
inline constexpr const char* kNotEnoughMemory = "not enough memory";

// Why work on the file at `path` failed, for `error`: a failed file
// service's reason (naming the file it concerns only when that is not
// `path`: a temporary file, a folder below the output folder), "not enough
// memory", or what any other standard exception says. An exception of no
// standard type is thrown on.
std::string FailureReason(const std::exception_ptr& error, const std::string& path = {});

}  // namespace dideroz

#endif  // DIDEROZ_CORE_FAILURE_REASON_H_
