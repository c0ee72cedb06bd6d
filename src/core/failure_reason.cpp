/*
 * Rethrows a stored exception and turns its type into the reason text shown to the user.
 */
#include "core/failure_reason.h"

#include <new>
#include <stdexcept>

#include "core/file_error.h"

namespace dideroz {

std::string FailureReason(const std::exception_ptr& error, const std::string& path) {
  try {
    // `error` must hold an exception: rethrowing a null pointer is undefined behaviour.
    std::rethrow_exception(error);
  } catch (const FileError& failure) {
    if (failure.path().empty() || failure.path() == path) return failure.reason();
    return failure.path() + ": " + failure.reason();
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

}  // namespace dideroz
