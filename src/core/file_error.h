#ifndef DIDEROZ_CORE_FILE_ERROR_H_
#define DIDEROZ_CORE_FILE_ERROR_H_

#include <stdexcept>
#include <string>

namespace dideroz {

// A failure of the operating system's file services: the file it concerns
// and the system's own reason. Format outcomes (a refused texture, a zlib
// status) are values, never this exception.
class FileError : public std::runtime_error {
 public:
  FileError(std::string path, std::string reason)
      : std::runtime_error(path + ": " + reason),
        path_(std::move(path)),
        reason_(std::move(reason)) {}

  const std::string& path() const noexcept { return path_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_FILE_ERROR_H_
