// The entry point's decision: which kind of run this is. The command line is parsed first (a
// malformed one ends the process with 2, and -h / -help with 0, before anything is logged or
// changed); then the notice line is logged under "legal", and the run is the system self-check
// (`selfcheck`, which wins over `drivercheck`), the driver self-check (`drivercheck` with `drvmode`)
// or the window program. The process's exit code is the chosen run's.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace talvex::entry {

// The runs and the effects the entry point chooses between; ProgramModes() holds the real ones.
struct Modes {
  std::function<int(bool strict, const std::string& reportPath)> systemCheck;
  std::function<int(const std::string& reportPath, const std::string& mode)> driverCheck;
  std::function<int()> windowProgram;
  std::function<std::string(std::string_view name)> environment;
  std::function<void(std::string_view category, std::string_view text)> log;
  std::function<void(std::string_view text)> standardError;
};

// selfcheck::Run, the driver self-check, runUI, the process environment, the application log and
// standard error.
Modes ProgramModes();

// `commandLine` is the whole command line, the program's name first. Returns the exit code.
int Main(std::span<const std::string> commandLine, const Modes& modes);

// "drivercheck-report.txt" in the folder "TALVEX" under `programData`; a relative path when it is
// empty.
std::string driverReportPath(std::string_view programData);

}  // namespace talvex::entry
