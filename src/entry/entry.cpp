#include "entry/entry.hpp"

#include "applog/applog.hpp"
#include "drvcheck/drvcheck.hpp"
#include "entry/command_line.hpp"
#include "entry/errors.hpp"
#include "entry/run_ui.hpp"
#include "entry/standard_error.hpp"
#include "selfcheck/selfcheck.hpp"

namespace talvex::entry {

namespace {

// The name the usage text shows: the file name the program was started as.
std::string programName(std::span<const std::string> commandLine) {
  if (commandLine.empty() || commandLine[0].empty()) return "TALVEX.exe";
  const std::string& path = commandLine[0];
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Modes ProgramModes() {
  Modes modes;
  modes.systemCheck = [](bool strict, const std::string& reportPath) { return selfcheck::Run(strict, reportPath); };
  modes.driverCheck = [](const std::string& mode) { return drvcheck::Run(drvcheck::ReportPath(), mode); };
  modes.windowProgram = [] { return runUI(); };
  modes.log = [](std::string_view category, std::string_view text) { applog::Write(category, text); };
  modes.standardError = WriteStandardError;
  return modes;
}

int Main(std::span<const std::string> commandLine, const Modes& modes) {
  const std::span<const std::string> arguments = commandLine.empty() ? commandLine : commandLine.subspan(1);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::kHelp:
      modes.standardError(UsageText(programName(commandLine)));
      return 0;
    case ParsedCommandLine::Outcome::kError:
      modes.standardError(parsed.message + "\n" + UsageText(programName(commandLine)));
      return kExitUsage;
    case ParsedCommandLine::Outcome::kRun:
      break;
  }
  // Before any mode is chosen, so the self-check runs log it too.
  modes.log(kLegalCategory, kLegalNotice);
  const Options& options = parsed.options;
  if (options.selfcheck) {
    // Strict, beside the executable: the check is of the program's own file.
    return modes.systemCheck(true, "");
  }
  if (options.drivercheck) {
    return modes.driverCheck(options.drvmode);
  }
  return modes.windowProgram();
}

}  // namespace talvex::entry
