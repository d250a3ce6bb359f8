/*
 * Tests that ReportPath takes its trusted folder from the ProgramData environment variable and
 * always puts the report at the same relative path below it.
 */
#include "drvcheck/drvcheck.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_environment.hpp"

namespace talvex::drvcheck {
namespace {

TEST(ReportPath, TrustsProgramDataAndGuardsEverythingBelowIt) {
  struct Case {
    const char* programData;
    std::string trusted;
  };
  // Without ProgramData the report goes below the working folder.
  const Case cases[] = {{"/data/ProgramData", "/data/ProgramData"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programData);
    const test::ScopedEnvironment programData("ProgramData", c.programData);
    const platform::GuardedPath path = ReportPath();
    EXPECT_EQ(path.trusted, c.trusted);
    EXPECT_EQ(path.below, "TALVEX/drivercheck-report.txt");
  }
}

}  // namespace
}  // namespace talvex::drvcheck
