#include "support/allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its size and the watch that counted it in front of
// what the caller gets, so a block counted by one watch and freed during
// another is never subtracted there.
struct BlockHeader {
  std::size_t counted;     // bytes counted, 0 when no watch was on
  std::uint64_t watch;     // the watch that counted them
};
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t) > sizeof(BlockHeader)
                                         ? alignof(std::max_align_t)
                                         : sizeof(BlockHeader);

std::atomic<std::uint64_t> gWatch{0};  // 0: no watch is on
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};
std::atomic<std::int64_t> gBudget{-1};  // -1: no budget
std::atomic<std::uint64_t> gRefusals{0};

void* Allocate(std::size_t size) {
  const std::uint64_t watch = gWatch.load();
  if (watch != 0) {
    const std::int64_t budget = gBudget.load();
    if (budget >= 0 && gLive.load() + static_cast<std::int64_t>(size) > budget) {
      gRefusals.fetch_add(1);
      throw std::bad_alloc();
    }
  }
  void* block = std::malloc(size + kHeaderBytes);
  if (block == nullptr) throw std::bad_alloc();
  auto* header = static_cast<BlockHeader*>(block);
  header->counted = watch != 0 ? size : 0;
  header->watch = watch;
  if (watch != 0) {
    const std::int64_t live = gLive.fetch_add(static_cast<std::int64_t>(size)) +
                              static_cast<std::int64_t>(size);
    std::int64_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
  }
  return static_cast<char*>(block) + kHeaderBytes;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeaderBytes;
  const auto* header = static_cast<const BlockHeader*>(block);
  if (header->counted != 0 && header->watch == gWatch.load()) {
    gLive.fetch_sub(static_cast<std::int64_t>(header->counted));
  }
  std::free(block);
}

std::uint64_t gNextWatch = 1;

}  // namespace

// The replacements pair malloc with free on purpose; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }

namespace dideroz::testing {

AllocationWatch::AllocationWatch() {
  gLive = 0;
  gPeak = 0;
  gBudget = -1;
  gRefusals = 0;
  gWatch = gNextWatch++;
}

AllocationWatch::~AllocationWatch() {
  gWatch = 0;
  gBudget = -1;
}

std::size_t AllocationWatch::peak() const { return static_cast<std::size_t>(gPeak.load()); }
std::size_t AllocationWatch::live() const {
  const std::int64_t live = gLive.load();
  return live > 0 ? static_cast<std::size_t>(live) : 0;
}
void AllocationWatch::SetBudget(std::size_t bytes) { gBudget = static_cast<std::int64_t>(bytes); }
std::uint64_t AllocationWatch::refusals() const { return gRefusals.load(); }

}  // namespace dideroz::testing
