/*
 * Passes a byte count from the filling thread to waiting readers under one mutex.
 */
#include "core/fill_progress.h"

namespace dideroz {

void FillProgress::Publish(std::size_t filled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_ = filled;
  }
  changed_.notify_all();
}

void FillProgress::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

std::optional<std::size_t> FillProgress::WaitBeyond(std::size_t taken) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return abandoned_ || filled_ > taken; });
  // Tested before giving up, so bytes published ahead of Abandon still count: filled 100, taken 40
  // returns 100.
  if (filled_ > taken) return filled_;
  return std::nullopt;
}

}  // namespace dideroz
