/*
 * Tests runUI. A normal return passes the window program's code through and writes nothing to
 * standard error. A thrown exception becomes exit code 3, with a crash entry written to the file
 * named by TALVEX_CRASH_LOG and that path reported on standard error.
 */
#include "entry/run_ui.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::entry {
namespace {

TEST(RunUI, PassesTheWindowProgramsCodeOn) {
  for (const int code : {0, 1}) {
    std::string standardError;
    EXPECT_EQ(runUI([code] { return code; }, [&](std::string_view text) { standardError += text; }), code);
    EXPECT_EQ(standardError, "");
  }
}

TEST(RunUI, ReportsAFailureUnderMainUiAndEndsWith3) {
  test::TempFolder folder("run-ui");
  const std::string crashLog = folder.File("crash.log");
  // Points the crash log into the test's temporary folder for the object's lifetime, so the entry
  // can be read back.
  test::ScopedEnvironment log("TALVEX_CRASH_LOG", crashLog);
  std::string standardError;
  const int code = runUI([]() -> int { throw std::runtime_error("window procedure failed"); },
                         [&](std::string_view text) { standardError += text; });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(standardError, "程序异常退出，崩溃日志：" + crashLog + "\n");
  const std::string entry = test::ReadFile(crashLog);
  // The entry records the location tag main.ui and the exception's what() text after "panic: ".
  EXPECT_NE(entry.find("位置: main.ui\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("panic: window procedure failed\n"), std::string::npos) << entry;
}

#ifndef _WIN32
// Only the Windows program has a window (its shell's tests run it).
TEST(RunUI, EndsCleanlyWhereThereIsNoWindowProgram) { EXPECT_EQ(runUI(), 0); }
#endif

}  // namespace
}  // namespace talvex::entry
