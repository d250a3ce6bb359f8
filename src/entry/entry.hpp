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
  // Given the drvmode text; the check knows its own report's place.
  std::function<int(const std::string& mode)> driverCheck;
  std::function<int()> windowProgram;
  std::function<void(std::string_view category, std::string_view text)> log;
  std::function<void(std::string_view text)> standardError;
};

// selfcheck::Run, drvcheck::Run with its report below ProgramData, runUI, the application log and
// standard error.
Modes ProgramModes();

// `commandLine` is the whole command line, the program's name first. Returns the exit code.
int Main(std::span<const std::string> commandLine, const Modes& modes);

}  // namespace talvex::entry
