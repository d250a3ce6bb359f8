// The driver self-check as a process of its own, for the tests whose stand-in ends the process in
// nf_free: drvcheck_run_child <trusted folder> <mode> <SystemRoot>; the exit code is Run's.
#include <windows.h>

#include "drvcheck/drvcheck.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  // Set here, not inherited: Wine gives every new process its own SystemRoot, and the driver file
  // must land in the test's folder rather than the prefix's drivers folder.
  // SetEnvironmentVariableA function (processenv.h)
  if (!SetEnvironmentVariableA("SystemRoot", argv[3])) {
    return 2;
  }
  return talvex::drvcheck::Run({.trusted = argv[1], .below = "TALVEX/drivercheck-report.txt"}, argv[2]);
}
