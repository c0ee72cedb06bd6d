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
#include <new>
#include <string_view>

namespace dideroz {

// `Char` is the system's character for file names; a name holds at most
// `Length` - 1 of them. A slot is free, being filled by its owner, armed
// (its name is to be removed) or taken by the handler. The handler reads a
// name only in a slot that it took from armed, and an owner writes one only
// in a slot that it took from free, so the two never meet.
//
// The first block of slots is static; as many names as a pass of many
// workers keeps at once take further blocks, made by Arm (never by the
// handler) and kept until the process ends, so that the handler only ever
// reads what is complete.
template <typename Char, std::size_t Length>
class InterruptSlots {
 public:
  InterruptSlots() = default;
  InterruptSlots(const InterruptSlots&) = delete;
  InterruptSlots& operator=(const InterruptSlots&) = delete;
  // Blocks made later are never freed: an interrupt may still come while
  // the process is ending.

  // The slot that now holds `name`, or -1 when every block is full (or no
  // memory is left for another) or the name is too long: the name is then
  // left to its owner alone.
  int Arm(std::basic_string_view<Char> name) {
    if (name.size() >= Length) return -1;
    for (int b = 0; b < kBlocks; ++b) {
      Block* block = BlockAt(b);
      if (block == nullptr) return -1;
      for (int i = 0; i < kSlotsPerBlock; ++i) {
        Slot& slot = block->slots[i];
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kFilling)) {
          std::copy(name.begin(), name.end(), slot.name);
          slot.name[name.size()] = Char();
          slot.state.store(kArmed);
          return b * kSlotsPerBlock + i;
        }
      }
    }
    return -1;
  }

  // Takes a name back from the table; false when the handler has taken it.
  bool Disarm(int slot) {
    if (slot < 0) return true;
    int expected = kArmed;
    Block* block = blocks_[slot / kSlotsPerBlock].load();
    return block->slots[slot % kSlotsPerBlock].state.compare_exchange_strong(expected, kFree);
  }

  // The handler's part: hands every armed name to `remove`, once.
  template <typename Remove>
  void RemoveAll(Remove remove) noexcept {
    for (int b = 0; b < kBlocks; ++b) {
      Block* block = blocks_[b].load();
      if (block == nullptr) return;
      for (Slot& slot : block->slots) {
        int expected = kArmed;
        if (slot.state.compare_exchange_strong(expected, kTaken)) remove(slot.name);
      }
    }
  }

 private:
  static_assert(std::atomic<int>::is_always_lock_free);
  static_assert(std::atomic<void*>::is_always_lock_free);
  enum State : int { kFree, kFilling, kArmed, kTaken };
  static constexpr int kSlotsPerBlock = 32;
  // Two names a texture (its new content and a backup) for the most workers
  // a pass may have, and some to spare.
  static constexpr int kBlocks = 80;
  struct Slot {
    std::atomic<int> state{kFree};
    Char name[Length];
  };
  struct Block {
    Slot slots[kSlotsPerBlock];
  };

  // Block `b`, made now if it is not there yet; nothing when no memory is
  // left for it.
  Block* BlockAt(int b) {
    Block* block = blocks_[b].load();
    if (block != nullptr) return block;
    Block* made = new (std::nothrow) Block;
    if (made == nullptr) return nullptr;
    if (blocks_[b].compare_exchange_strong(block, made)) return made;
    delete made;  // another thread made it first
    return block;
  }

  Block first_;
  std::atomic<Block*> blocks_[kBlocks] = {&first_};
};

// A short text that the handler writes out before the process ends (how far
// a batch run got). One thread sets it; the handler reads it without an
// allocation or a lock: the setter fills the buffer the handler is not
// pointed at and then points it there.
class InterruptNote {
 public:
  static constexpr std::size_t kLength = 512;

  void Set(std::string_view text) {
    const int next = 1 - active_.load();
    const std::size_t length = std::min(text.size(), kLength);
    std::copy_n(text.data(), length, buffers_[next]);
    lengths_[next].store(length);
    active_.store(next);
  }

  // The text as it was last set; valid until the next Set but one.
  std::string_view Get() const {
    const int active = active_.load();
    return std::string_view(buffers_[active], lengths_[active].load());
  }

 private:
  char buffers_[2][kLength] = {};
  std::atomic<std::size_t> lengths_[2] = {0, 0};
  std::atomic<int> active_{0};
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_INTERRUPT_SLOTS_H_
