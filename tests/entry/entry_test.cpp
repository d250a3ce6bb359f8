/*
 * Tests Main with every mode replaced by a recording fake. A normal run must log the legal notice
 * and then run exactly one mode, returning that mode's code. A malformed command line or a help
 * request must run and log nothing, write to standard error and exit with 2 or 0. The program name
 * in the usage text comes from the last path component of the first argument.
 */
#include "entry/entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvex::entry {
namespace {

// Every run and effect the entry point may choose, recorded in order.
class RecordedRun {
 public:
  // Each fake callback appends one line here, so tests can compare both which effects happened and
  // their order.
  std::vector<std::string> calls;
  std::string standardError;

  // Each fake returns its own code: 11 for system check, 12 for driver check, 13 for window
  // program. Main's return value therefore shows which mode it chose.
  Modes modes() {
    Modes m;
    m.systemCheck = [this](bool strict, const std::string& reportPath) {
      calls.push_back(std::string("selfcheck strict=") + (strict ? "1" : "0") + " path=" + reportPath);
      return 11;
    };
    m.driverCheck = [this](const std::string& mode) {
      calls.push_back("drivercheck mode=" + mode);
      return 12;
    };
    m.windowProgram = [this] {
      calls.push_back("ui");
      return 13;
    };
    m.log = [this](std::string_view category, std::string_view text) {
      calls.push_back("log [" + std::string(category) + "] " + std::string(text));
    };
    m.standardError = [this](std::string_view text) { standardError += text; };
    return m;
  }

  // Main takes the first element as the program path. A Windows path goes in front of every case's
  // arguments, which is why usage reads "Usage of TALVEX.exe:".
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "C:\\Program Files\\TALVEX\\TALVEX.exe");
    return Main(arguments, modes());
  }
};

const std::string kLegalLog =
    "log [legal] TALVEX 仅可用于您拥有或经授权管理的设备与网络，使用者须遵守所在地法律法规，不得用于违法用途。";

TEST(Main, LogsTheNoticeThenRunsTheChosenMode) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string call;
  };
  // Precedence: selfcheck beats drivercheck whatever the order. drvmode alone never starts a
  // check, and its value reaches only the driver check. Selfcheck here is always strict with an
  // empty report path.
  const Case cases[] = {
      {{}, 13, "ui"},
      {{"-selfcheck"}, 11, "selfcheck strict=1 path="},
      {{"-selfcheck", "-drivercheck"}, 11, "selfcheck strict=1 path="},
      {{"-drivercheck", "-selfcheck", "-drvmode=rulesonly"}, 11, "selfcheck strict=1 path="},
      {{"-drivercheck"}, 12, "drivercheck mode=full"},
      {{"-drivercheck", "-drvmode", "FULL"}, 12, "drivercheck mode=FULL"},
      {{"--drvmode=unregister", "--drivercheck"}, 12, "drivercheck mode=unregister"},
      {{"-drvmode=rulesonly"}, 13, "ui"},
      {{"-drvmode", "initonlyfree"}, 13, "ui"},
      {{"-selfcheck=false", "-drivercheck=false"}, 13, "ui"},
      {{"-selfcheck=false", "-drivercheck"}, 12, "drivercheck mode=full"},
      {{"later", "-selfcheck"}, 13, "ui"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    RecordedRun run;
    EXPECT_EQ(run.run(c.arguments), c.code);
    EXPECT_EQ(run.calls, (std::vector<std::string>{kLegalLog, c.call}));
    EXPECT_EQ(run.standardError, "");
  }
}

TEST(Main, ReportsAMalformedCommandLineWithTheUsageBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string firstLine;
  };
  // Errors return 2 and help returns 0. In both, the message line (none for help) comes first,
  // followed by the usage text.
  const Case cases[] = {
      {{"-bogus"}, 2, "flag provided but not defined: -bogus\n"},
      {{"-drvmode"}, 2, "flag needs an argument: -drvmode\n"},
      {{"-drivercheck", "-drvmode"}, 2, "flag needs an argument: -drvmode\n"},
      {{"-selfcheck=maybe"}, 2, "invalid boolean value \"maybe\" for -selfcheck: parse error\n"},
      {{"-h"}, 0, ""},
      {{"-help"}, 0, ""},
      {{"-selfcheck", "--help"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    RecordedRun run;
    EXPECT_EQ(run.run(c.arguments), c.code);
    EXPECT_TRUE(run.calls.empty()) << testing::PrintToString(run.calls);
    // For help, firstLine is empty, so this check passes trivially and the whole output must be
    // usage.
    EXPECT_EQ(run.standardError.substr(0, c.firstLine.size()), c.firstLine);
    const std::string usage = run.standardError.substr(c.firstLine.size());
    EXPECT_TRUE(usage.starts_with("Usage of TALVEX.exe:\n")) << usage;
    for (const char* text : {"执行 Win7 语义自检并退出", "执行数据面驱动自检并退出（需管理员）",
                             "驱动自检模式：full/registeronly/rulesonly/initonlyfree"}) {
      EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
  }
}

TEST(Main, NamesTheProgramAsItWasStarted) {
  RecordedRun run;
  (void)Main(std::vector<std::string>{"/opt/x/talvex-copy.exe", "-h"}, run.modes());
  EXPECT_TRUE(run.standardError.starts_with("Usage of talvex-copy.exe:\n")) << run.standardError;
  RecordedRun bare;
  (void)Main(std::vector<std::string>{}, bare.modes());
  EXPECT_EQ(bare.calls, (std::vector<std::string>{kLegalLog, "ui"}));
}

}  // namespace
}  // namespace talvex::entry
