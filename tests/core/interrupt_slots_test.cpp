#include "core/interrupt_slots.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dideroz {
namespace {

using Slots = InterruptSlots<char, 64>;

// A table lives as long as the process, as the program's own does: the
// blocks it takes on are never freed.
Slots* NewTable() {
  static std::vector<std::unique_ptr<Slots>>* const tables = new std::vector<std::unique_ptr<Slots>>;
  tables->push_back(std::make_unique<Slots>());
  return tables->back().get();
}

// A pass of many workers keeps many names at once, each of which an
// interrupt must remove: more than one block's worth from several threads.
TEST(InterruptSlotsTest, EveryArmedNameIsRemovedOnceHoweverManyThereAre) {
  Slots* const slots = NewTable();
  constexpr int kThreads = 8;
  constexpr int kEach = 300;
  std::vector<std::vector<int>> armed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        armed[static_cast<std::size_t>(t)].push_back(slots->Arm(std::to_string(t * kEach + i)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<int> distinct;
  for (const auto& own : armed) {
    for (const int slot : own) {
      ASSERT_GE(slot, 0);
      distinct.insert(slot);
    }
  }
  EXPECT_EQ(distinct.size(), std::size_t{kThreads * kEach});

  // A name taken back is not removed; its slot serves the next name.
  const int kept = armed[0][5];
  EXPECT_TRUE(slots->Disarm(kept));
  EXPECT_EQ(slots->Arm("again"), kept);

  std::map<std::string, int> removed;
  slots->RemoveAll([&removed](const char* name) { ++removed[name]; });
  EXPECT_EQ(removed.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(removed.count("5"), 0U);
  EXPECT_EQ(removed["again"], 1);
  for (const auto& [name, times] : removed) EXPECT_EQ(times, 1) << name;
  // The handler has them: their owners must not remove them as well.
  EXPECT_FALSE(slots->Disarm(armed[3][200]));
  slots->RemoveAll([](const char* name) { ADD_FAILURE() << name; });
}

TEST(InterruptSlotsTest, ANameTooLongIsLeftToItsOwner) {
  Slots* const slots = NewTable();
  EXPECT_EQ(slots->Arm(std::string(64, 'x')), -1);
  EXPECT_TRUE(slots->Disarm(-1));
  EXPECT_EQ(slots->Arm(std::string(63, 'x')), 0);
}

}  // namespace
}  // namespace dideroz
