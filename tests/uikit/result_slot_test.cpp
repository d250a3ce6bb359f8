/*
 * Checks ResultSlot: take yields nullopt when the slot is empty, a later put replaces an untaken
 * value, each take empties the slot, and a value put on another thread is taken after join.
 */
#include "uikit/result_slot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace talvex::uikit {
namespace {

TEST(ResultSlot, HandsOverTheLatestValueOnce) {
  ResultSlot<std::string> slot;
  EXPECT_EQ(slot.take(), std::nullopt);
  slot.put("first");
  slot.put("second");
  EXPECT_EQ(slot.take(), "second");
  EXPECT_EQ(slot.take(), std::nullopt);
}

TEST(ResultSlot, TakesAValuePutOnAnotherThread) {
  ResultSlot<int> slot;
  std::thread worker([&] { slot.put(42); });
  worker.join();
  EXPECT_EQ(slot.take(), 42);
}

}  // namespace
}  // namespace talvex::uikit
