// Watches what operator new hands out, for tests that prove how much memory
// a road takes or that force it to run out. Linked into a test executable,
// it replaces the global operator new and delete of that executable; while
// no watch lives they only pass through to malloc and free.
#ifndef DIDEROZ_TESTS_SUPPORT_ALLOCATION_WATCH_H_
#define DIDEROZ_TESTS_SUPPORT_ALLOCATION_WATCH_H_

#include <cstddef>
#include <cstdint>

// DIDEROZ_UNDER_ASAN, for the tests of memory that limit the address space.
#include "support/sanitizers.h"

namespace dideroz::testing {

// Counts, from its construction to its end, the bytes that operator new
// hands out and that are not yet given back: memory that zlib or the system
// allocate themselves is not counted. One watch at a time.
class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // The most bytes held at once since the watch began.
  std::size_t peak() const;
  // The bytes held now.
  std::size_t live() const;

  // From now on, an allocation that would take the bytes held beyond
  // `bytes` throws std::bad_alloc, as it would on a machine with that much
  // memory left.
  void SetBudget(std::size_t bytes);
  // How many allocations the budget has refused.
  std::uint64_t refusals() const;
};

// Runs `road` (true when it succeeded) under budgets from `first` up by
// `step` until a run succeeds, so that every allocation of the road gets its
// turn to be the one that fails. After each run, with no budget in force,
// `check(succeeded, refusals)` looks at what the run left. Returns how many
// runs failed, or -1 when none succeeded up to `last`.
template <typename Road, typename Check>
int RunUnderGrowingBudgets(std::size_t first, std::size_t step, std::size_t last, Road road,
                           Check check) {
  int failures = 0;
  for (std::size_t budget = first; budget <= last; budget += step) {
    bool succeeded = false;
    std::uint64_t refusals = 0;
    {
      AllocationWatch watch;
      watch.SetBudget(budget);
      succeeded = road();
      refusals = watch.refusals();
    }
    check(succeeded, refusals);
    if (succeeded) return failures;
    ++failures;
  }
  return -1;
}

}  // namespace dideroz::testing

#endif  // DIDEROZ_TESTS_SUPPORT_ALLOCATION_WATCH_H_
