// The fill state of a buffer that one thread writes front to back while
// another reads behind it: the rebuild writes a plain file while the
// deflater compresses what is final of it.
#ifndef DIDEROZ_CORE_FILL_PROGRESS_H_
#define DIDEROZ_CORE_FILL_PROGRESS_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace dideroz {

class FillProgress {
 public:
  // The first `filled` bytes are final.
  void Publish(std::size_t filled);
  // The filler stopped early; readers give up.
  void Abandon();
  // Blocks until more than `taken` bytes are final; their count, or nothing
  // once abandoned.
  std::optional<std::size_t> WaitBeyond(std::size_t taken);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;
  bool abandoned_ = false;
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_FILL_PROGRESS_H_
