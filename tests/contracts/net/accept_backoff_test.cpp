// The accept loop's pauses over runs of failed accepts.
#include "contracts/net/accept_backoff.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace talvex::contracts {
namespace {

using std::chrono::milliseconds;

TEST(AcceptBackoff, DoublesFrom5msToA1280msCeilingAndStartsOverAfterASuccess) {
  struct Step {
    bool failed;          // an accept error, else a successful accept
    milliseconds pause;   // the pause after a failure
  };
  const Step steps[] = {
      {true, milliseconds(5)},  // the first failure after a quiet time
      {true, milliseconds(10)},   {true, milliseconds(20)},   {true, milliseconds(40)},
      {true, milliseconds(80)},   {true, milliseconds(160)},  {true, milliseconds(320)},
      {true, milliseconds(640)},  {true, milliseconds(1280)},  // eight further failures
      {true, milliseconds(1280)}, {true, milliseconds(1280)},  // and there it stays
      {false, {}},
      {true, milliseconds(5)},  // a success ended the run
      {true, milliseconds(10)},
  };
  AcceptBackoff backoff;
  int number = 0;
  for (const Step& step : steps) {
    ++number;
    if (!step.failed) {
      backoff.Reset();
      continue;
    }
    EXPECT_EQ(backoff.Failed(), step.pause) << "step " << number;
  }
}

}  // namespace
}  // namespace talvex::contracts
