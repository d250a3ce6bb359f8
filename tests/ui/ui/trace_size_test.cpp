/*
 * Checks that sizeTraceLine writes the label, then "win=" with the window rectangle's four numbers
 * and "client=" with the client size's two, comma-joined, keeping negatives and zeros as given.
 */
#include "ui/ui/trace_size.hpp"

#include <gtest/gtest.h>

namespace talvex::ui {
namespace {

TEST(SizeTraceLine, NamesTheWindowsPlaceAndBothSizes) {
  EXPECT_EQ(sizeTraceLine("after-visible", {330, 150, 1260, 740}, {1244, 701}),
            "after-visible win=330,150,1260,740 client=1244,701");
  EXPECT_EQ(sizeTraceLine("size-changed", {-8, -31, 0, 0}, {0, 0}), "size-changed win=-8,-31,0,0 client=0,0");
}

}  // namespace
}  // namespace talvex::ui
