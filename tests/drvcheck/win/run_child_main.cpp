// The driver self-check as a process of its own, for the tests whose stand-in ends the process in
// nf_free: drvcheck_run_child <trusted folder> <mode>; the exit code is Run's.
#include <string>

#include "drvcheck/drvcheck.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  return talvex::drvcheck::Run({.trusted = argv[1], .below = "TALVEX/drivercheck-report.txt"}, argv[2]);
}
