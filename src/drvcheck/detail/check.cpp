// The driver self-check, step by step.
#include "drvcheck/detail/check.hpp"

#include <string>

#include "applog/log_time.hpp"
#include "contracts/format.hpp"
#include "drvcheck/drvcheck.hpp"
#include "drvcheck/errors.hpp"
#include "nfapi/noop_handlers.hpp"
#include "nfapi/rules.hpp"

namespace talvex::drvcheck::detail {

namespace {

// The report as it grows: every line goes to the writer at once, and a FAIL is remembered.
class Steps {
 public:
  // Holds only a reference, so the writer must outlive every Steps made over it.
  explicit Steps(ReportWriter& writer) : writer_(writer) {}

  void raw(std::string_view text) { writer_.Line(std::string(text) + "\n"); }
  // The failure flag only ever turns on, and the line is handed to the writer before step returns,
  // ahead of any later driver call.
  void step(bool passed, std::string_view name, std::string_view detail) {
    failed_ = failed_ || !passed;
    raw(contracts::Format(kLineFormat, boolText(passed), name, detail));
  }
  void pass(std::string_view name, std::string_view detail) { step(true, name, detail); }
  void fail(std::string_view name, std::string_view detail) { step(false, name, detail); }
  bool failed() const { return failed_; }

 private:
  ReportWriter& writer_;
  bool failed_ = false;
};

std::string rule() { return std::string(kRuleWidth, '-'); }

// "YYYY-MM-DD hh:mm:ss": the logs' stamp without its milliseconds.
std::string reportTime(const contracts::Time& time) { return applog::FormatLineTime(time).substr(0, 19); }

// Any mode text other than these two, including an unknown one, sets and then clears the rules.
bool setsRules(std::string_view mode) { return mode != kModeInitOnlyFree && mode != kModeRegisterOnly; }
// Unknown mode text also reaches the free stage, and "full" reaches it only to skip the call.
bool reachesFree(std::string_view mode) {
  return mode != kModeRegisterOnly && mode != kModeRulesOnly && mode != kModeUnregister;
}

}  // namespace

Outcome check(const Facts& facts, const DriverLoader& load, ReportWriter& report, std::string_view requestedMode) {
  const std::string_view mode = requestedMode.empty() ? kModeFull : requestedMode;
  Steps steps(report);
  steps.raw(kTitle);
  steps.raw(std::string(kTimePrefix) + reportTime(facts.now()));
  steps.raw(rule());

  if (contracts::Result<nfapi::OsVersion> version = facts.osVersion(); version) {
    steps.pass(kStepVersion, contracts::Format(kVersionFormat, version->major, version->minor));
  } else {
    steps.fail(kStepVersion, version.error().message());
  }
  steps.pass(kStepArch, sizeof(void*) == 8 ? kArch64 : kArch32);
  steps.pass(kStepKernel, contracts::Format(kKernelFormat, facts.kernelIs64() ? 64 : 32));
  // Returns the default Outcome (exit code 1, no driver) with no end step or result line in the
  // report.
  if (!facts.isElevated()) {
    steps.fail(kStepAdmin, kAdminNo);
    return {};
  }
  steps.pass(kStepAdmin, kAdminYes);
  steps.pass(kStepMode, mode);

  // Lives to the end of the process: the driver may call the table until then.
  static const nfapi::HandlerTable table = nfapi::NoopHandlers();
  steps.pass(kStepTable, kTableBuilt);
  contracts::Result<std::unique_ptr<nfapi::Driver>> loaded = load(&table);
  // Same early exit as above: exit code 1, null driver, no result line.
  if (!loaded) {
    steps.fail(kStepLoad, loaded.error().message());
    return {};
  }
  nfapi::Driver& driver = **loaded;
  steps.pass(kStepLoad, contracts::Format(kLoadedFormat, kDllName));
  steps.pass(kStepDllPath, driver.DLLPath());
  steps.pass(kStepDriverPath, facts.driverServicePath() + std::string(kDriverPathNote));
  steps.pass(kStepService, facts.serviceRunning() ? kServiceRunning : kServiceStopped);

  // Cleared again whatever the install did, so no mode leaves a catch-all rule behind.
  contracts::Status cleared;
  if (setsRules(mode)) {
    const nfapi::RuleBlock rules = nfapi::BuildTCPRules();
    if (contracts::Status set = driver.SetRules(rules); set) {
      steps.pass(kStepSetRules, contracts::Format(kRulesSetFormat, rules.size()));
    } else {
      steps.fail(kStepSetRules, set.error().message());
    }
    // Runs whether or not the install succeeded, and its own result is what the before-free step
    // reports.
    cleared = driver.SetRules({});
    if (cleared) {
      steps.pass(kStepClearRules, kRulesCleared);
    } else {
      steps.fail(kStepClearRules, cleared.error().message());
    }
  }

  if (reachesFree(mode)) {
    if (cleared) {
      steps.pass(kStepBeforeFree, kBeforeFreeClean);
    } else {
      steps.fail(kStepBeforeFree, std::string(kBeforeFreeDirtyPrefix) + cleared.error().message());
    }
    // Full mode never calls Free, so the driver comes back still attached.
    if (mode == kModeFull) {
      steps.pass(kStepFree, kFreeSkipped);
    } else {
      // Written (and on the disk) first: the vendor's nf_free may take the process down with it.
      steps.pass(kStepPrepareFree, kPrepareFree);
      (void)driver.Free();
      steps.pass(kStepFree, kFreeCalled);
    }
  }

  if (mode == kModeUnregister) {
    steps.pass(kStepPrepareUnregister, kPrepareUnregister);
    if (contracts::Status unregistered = driver.Unregister(); unregistered) {
      steps.pass(kStepUnregister, kUnregisterCalled);
    } else {
      steps.fail(kStepUnregister, unregistered.error().message());
    }
    // The service state is asked again here, after unregistering, and a still-running service
    // counts as a failure.
    if (facts.serviceRunning()) {
      steps.fail(kStepAfterUnregister, kStillRunning);
    } else {
      steps.pass(kStepAfterUnregister, kRemoved);
    }
  }

  steps.pass(kStepEnd, kEnded);
  steps.raw(rule());
  steps.raw(std::string(kResultPrefix) + std::string(boolText(!steps.failed())));
  // Reached only after a successful load, so the driver is always handed over here; the exit code
  // is 1 if any earlier step failed.
  return {steps.failed() ? 1 : 0, std::move(*loaded)};
}

}  // namespace talvex::drvcheck::detail
