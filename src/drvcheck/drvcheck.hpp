// The driver self-check mode: exercises the packet-filter driver step by step outside the window
// program and writes a PASS/FAIL report, one line per step, each on the disk before the next call
// into the driver (which may bring the process down).
#pragma once

#include <string_view>

#include "platform/report_file.hpp"

namespace talvex::drvcheck {

// ProgramData\TALVEX\drivercheck-report.txt, ProgramData taken as it is and nothing below it
// followed if it is a link (any user may create "TALVEX" there); without ProgramData,
// TALVEX\drivercheck-report.txt in the working folder.
platform::GuardedPath ReportPath();

// Runs the check of `mode` ("full", "registeronly", "rulesonly", "initonlyfree", "unregister"; ""
// is "full", any other text sets and clears the rules and calls nf_free) and returns the exit code:
// 0 when every step passed, else 1. A report that cannot be written changes nothing else. Meant to
// be the last thing the process does: a driver left attached stays loaded until the process ends.
int Run(const platform::GuardedPath& reportPath, std::string_view mode);

// "PASS" or "FAIL".
std::string_view boolText(bool passed);

// Appends `text` to the report and flushes it to the disk; nothing when the report could not be
// opened (`report` null). Failures are ignored: the exit code still tells the result.
void writeReport(platform::ReportFile* report, std::string_view text);

}  // namespace talvex::drvcheck
