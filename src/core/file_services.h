// Whole-file reading and the program's temporary files. Failures throw
// FileError with the path and the system's reason.
#ifndef DIDEROZ_CORE_FILE_SERVICES_H_
#define DIDEROZ_CORE_FILE_SERVICES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dideroz {

// Reads the whole file into memory in one block.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Reads at most `maxBytes` from the start of the file and reports the file's
// full length in `fileLength`.
std::vector<std::uint8_t> ReadFileHead(const std::string& path,
                                       std::size_t maxBytes,
                                       std::uint64_t& fileLength);

// A new, empty, uniquely named file in the user's temporary folder whose name
// starts with `prefix` (the program always passes "zlp"). The file reserves
// the name; whoever asked for it deletes it again.
std::string MakeTempFileName(const std::string& prefix);

// Deletes a temporary file when the scope ends, on every path.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_FILE_SERVICES_H_
