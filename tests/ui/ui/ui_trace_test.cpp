/*
 * Checks that uiTrace writes to the application log, tagged [ui], only while kUiTraceVariable is
 * set to 1, not when it is empty or after it is restored. It reads the variable on every call and
 * writes the message verbatim, ending in CRLF.
 */
#include "ui/ui/ui_trace.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "applog/applog.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::ui {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// Read in binary so the "\r\n" in the expected line survives.
std::string logContent() {
  std::ifstream file(test::PathOf(applog::Path()), std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(UiTrace, WritesUnderUiOnlyWhileTheVariableIsSetAndReadsItAtEveryCall) {
  TempFolder folder("ui-trace");
  ScopedEnvironment data("ProgramData", folder.Text());
  {
    ScopedEnvironment off(std::string(kUiTraceVariable), "");
    uiTrace("before");
  }
  {
    ScopedEnvironment on(std::string(kUiTraceVariable), "1");
    uiTrace("confirmBox design=420x151 100%");
  }
  // After the scope ends the variable is restored, and this call must write nothing.
  uiTrace("after");
  const std::string content = logContent();
  EXPECT_EQ(content.find("before"), std::string::npos) << content;
  EXPECT_EQ(content.find("after"), std::string::npos) << content;
  // Written as it stands: "%" is no format directive.
  EXPECT_NE(content.find(" [ui] confirmBox design=420x151 100%\r\n"), std::string::npos) << content;
}

}  // namespace
}  // namespace talvex::ui
