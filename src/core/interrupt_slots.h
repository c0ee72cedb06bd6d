// The names of scratch files that an interrupt of the process removes, for
// the two platform files. An interrupt arrives at any moment: on POSIX in a
// signal handler, on Windows on a thread of the console's own while the
// process goes on. So the names live in a fixed table that the handler
// reads without an allocation or a lock another thread might hold.
#ifndef DIDEROZ_CORE_INTERRUPT_SLOTS_H_
#define DIDEROZ_CORE_INTERRUPT_SLOTS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace dideroz {

// `Char` is the system's character for file names; a name holds at most
// `Length` - 1 of them. A slot is free, being filled by its owner, armed
// (its name is to be removed) or taken by the handler. The handler reads a
// name only in a slot that it took from armed, and an owner writes one only
// in a slot that it took from free, so the two never meet.
template <typename Char, std::size_t Length>
class InterruptSlots {
 public:
  // The slot that now holds `name`, or -1 when the table is full or the
  // name too long (the name is then left to its owner alone).
  int Arm(std::basic_string_view<Char> name) {
    if (name.size() >= Length) return -1;
    for (int i = 0; i < kSlots; ++i) {
      int expected = kFree;
      if (slots_[i].state.compare_exchange_strong(expected, kFilling)) {
        std::copy(name.begin(), name.end(), slots_[i].name);
        slots_[i].name[name.size()] = Char();
        slots_[i].state.store(kArmed);
        return i;
      }
    }
    return -1;
  }

  // Takes a name back from the table; false when the handler has taken it.
  bool Disarm(int slot) {
    if (slot < 0) return true;
    int expected = kArmed;
    return slots_[slot].state.compare_exchange_strong(expected, kFree);
  }

  // The handler's part: hands every armed name to `remove`, once.
  template <typename Remove>
  void RemoveAll(Remove remove) noexcept {
    for (Slot& slot : slots_) {
      int expected = kArmed;
      if (slot.state.compare_exchange_strong(expected, kTaken)) remove(slot.name);
    }
  }

 private:
  static_assert(std::atomic<int>::is_always_lock_free);
  enum State : int { kFree, kFilling, kArmed, kTaken };
  static constexpr int kSlots = 32;
  struct Slot {
    std::atomic<int> state{kFree};
    Char name[Length];
  };
  Slot slots_[kSlots];
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_INTERRUPT_SLOTS_H_
