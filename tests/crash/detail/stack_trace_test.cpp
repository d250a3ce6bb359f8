/*
 * Checks that limitStack trims a stack dump to kStackLimit bytes, cutting at the last line end
 * inside the limit, and that captureStack numbers the calling thread's frames from #0, one per
 * line, ending with a line end.
 */
#include "crash/detail/stack_trace.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crash/crash_log.hpp"

namespace talvex::crash::detail {
namespace {

TEST(LimitStack, LeavesADumpWithinTheLimitAsItIs) {
  const std::string dump = "#0 a\n#1 b\n";
  EXPECT_EQ(limitStack(dump), dump);
  const std::string full(kStackLimit, 'x');
  EXPECT_EQ(limitStack(full), full);
}

TEST(LimitStack, CutsALongerDumpAtTheLastLineEndWithinTheLimit) {
  // Each added line is 31 bytes, so the dump ends just past the limit and the cut loses less than
  // one line, well inside the 64-byte margin.
  std::string dump;
  while (dump.size() <= kStackLimit) dump += "#0 a frame line of some length\n";
  const std::string cut = limitStack(dump);
  EXPECT_LE(cut.size(), kStackLimit);
  EXPECT_GT(cut.size(), kStackLimit - 64);
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_EQ(dump.rfind(cut, 0), 0u);
}

TEST(LimitStack, CutsOneEndlessLineAndEndsIt) {
  // With no line end to cut at, the text is cut so that the added line end brings it to exactly
  // kStackLimit.
  const std::string cut = limitStack(std::string(kStackLimit + 10, 'x'));
  EXPECT_EQ(cut.size(), kStackLimit);
  EXPECT_EQ(cut.back(), '\n');
}

TEST(CaptureStack, GivesNumberedFramesOfTheCallingThread) {
  const std::string dump = captureStack(0);
  const std::vector<std::string> lines = testing::LinesOf(dump);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(dump.back(), '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("#" + std::to_string(i) + " ", 0), 0u) << lines[i];
  }
}

}  // namespace
}  // namespace talvex::crash::detail
