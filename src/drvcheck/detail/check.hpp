// The driver self-check's steps over three seams: facts about the system, the driver (loaded by
// nfapi::EnsureDriver on Windows) and the report's writer, so every mode and outcome runs anywhere.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "contracts/result.hpp"
#include "contracts/time.hpp"
#include "nfapi/driver.hpp"
#include "nfapi/host.hpp"

namespace talvex::drvcheck::detail {

struct Facts {
  std::function<contracts::Result<nfapi::OsVersion>()> osVersion;
  // The kernel's width, which the driver build follows (winapi::KernelIs64).
  std::function<bool()> kernelIs64;
  std::function<bool()> isElevated;
  // Whether the service "netfilter2" runs now (asked twice: after loading and after unregistering).
  std::function<bool()> serviceRunning;
  // Where the driver file is installed, as the registration names it (nfapi::DriverServicePath).
  std::function<std::string()> driverServicePath;
  std::function<contracts::Time()> now;
};

// Loads, deploys, registers and attaches the driver with `table`, which outlives the driver.
using DriverLoader = std::function<contracts::Result<std::unique_ptr<nfapi::Driver>>(const nfapi::HandlerTable* table)>;

// Takes each line of the report (with its LF) as it is made, and keeps it where it survives the
// next call into the driver crashing the process: the check calls the driver only after Line
// returned. Failures are the writer's to swallow.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void Line(std::string_view line) = 0;
};

struct Outcome {
  int exitCode = 1;  // 0 when no step failed
  // The loaded driver, still attached unless the mode freed it; null when loading failed. Whoever
  // holds it decides when the DLL may be unloaded (see nfapi::API).
  std::unique_ptr<nfapi::Driver> driver;
};

// Runs the steps of `mode` ("" is "full") and writes each line as it is made.
Outcome check(const Facts& facts, const DriverLoader& load, ReportWriter& report, std::string_view mode);

}  // namespace talvex::drvcheck::detail
