/*
 * Runs the self-check. Run takes the facts from the seams or the running system, Items builds the
 * eight lines in fixed order, and anyFailed sets the verdict. renderReport turns lines and verdict
 * into the report text, which goes to the given path or to defaultReportPath of the executable.
 * The writer's status is discarded, so only the items decide the exit code. versionItem and
 * manifestItem start as FAIL and raise the status only where their checks hold.
 */
#include "selfcheck/selfcheck.hpp"

#include <string>

#include "appversion/version.hpp"
#include "applog/log_time.hpp"
#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/files.hpp"
#include "platform/report_file.hpp"
#include "selfcheck/detail/tls_item.hpp"
#include "selfcheck/errors.hpp"
#include "winapi/os_version_info.hpp"

namespace talvex::selfcheck {

namespace {

// The number of dashes in the rule between the result line and the item lines.
constexpr std::size_t kRuleWidth = 60;
// "YYYY-MM-DD hh:mm:ss" of the log's stamp, without its milliseconds.
constexpr std::size_t kSecondsStampSize = 19;

// INFO lines carry facts only; their status never fails the check.
Item info(std::string_view name, std::string detail) {
  return {std::string(kInfo), std::string(name), std::move(detail)};
}

// Only the exact text "FAIL" counts; WARN, SKIP and INFO lines leave the verdict at pass.
bool anyFailed(const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (item.Status == kFail) return true;
  }
  return false;
}

// The report's folder is taken as it is (the executable's own); the report itself is refused when
// it is a link, so nobody can point it at a file of their choosing.
contracts::Status writeWithPlatform(const std::string& path, std::string_view text) {
  // The name is what follows the last slash or backslash; a path with neither is taken whole as
  // the name.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return platform::WriteReportFile({.trusted = platform::ParentOf(path), .below = name}, text);
}

}  // namespace

// Starts as FAIL, so both a failed version query and an unsupported version stay FAIL; only the
// two cases differ in detail.
Item versionItem(const contracts::Result<winapi::OsVersionInfoEx>& version) {
  Item item{std::string(kFail), std::string(kVersionItemName), {}};
  if (!version) {
    item.Detail = std::string(kVersionQueryFailedPrefix) + version.error().message();
    return item;
  }
  const winapi::OsVersionInfoEx& v = *version;
  item.Detail = contracts::Format(kVersionFormat, winapi::OSName(v), v.MajorVersion, v.MinorVersion, v.BuildNumber,
                                  v.ServicePackMajor, v.ServicePackMinor);
  // Windows 7 passes with any service pack, SP0 too, whatever the note below says.
  if (winapi::Supported(v)) {
    item.Status = kPass;
  } else {
    item.Detail += kVersionTooOld;
  }
  return item;
}

Item manifestItem(std::span<const std::uint8_t> manifest, bool strict) {
  Item item{std::string(kFail), std::string(kManifestItemName), {}};
  if (manifest.empty()) {
    // Only here does `strict` matter: without it a missing manifest is a warning.
    item.Status = strict ? kFail : kWarn;
    item.Detail = kManifestMissing;
    return item;
  }
  const std::string text(manifest.begin(), manifest.end());
  const std::string lower = contracts::ToLowerASCII(text);
  const bool commonControls6 = lower.find("microsoft.windows.common-controls") != std::string::npos &&
                               text.find("6.0.0.0") != std::string::npos;
  const bool administrator = lower.find("requestedexecutionlevel") != std::string::npos &&
                             lower.find("administrator") != std::string::npos;
  if (commonControls6 && administrator) {
    item.Status = kPass;
    item.Detail = kManifestComplete;
  } else if (commonControls6) {
    item.Status = kWarn;
    item.Detail = kManifestNoAdministrator;
  } else if (administrator) {
    item.Status = kWarn;
    item.Detail = kManifestNoCommonControls;
  } else {
    // A manifest that has neither declaration stays FAIL, strict or not.
    item.Detail = kManifestNeither;
  }
  return item;
}

std::vector<Item> Items(bool strict, const SystemFacts& facts, const HttpGetter& get) {
  std::vector<Item> items;
  items.push_back(versionItem(facts.Version()));
  items.push_back({std::string(kPass), std::string(kArchitectureItemName),
                   std::string(sizeof(void*) == 8 ? kArchitecture64 : kArchitecture32)});
  items.push_back(info(kWow64ItemName, contracts::Format(kWow64Format, facts.KernelIs64())));
  items.push_back(info(kElevationItemName, contracts::Format(kElevationFormat, facts.Elevated())));
  const std::vector<std::uint8_t> manifest = facts.Manifest();
  items.push_back(manifestItem(manifest, strict));
  items.push_back(info(kThemeItemName, contracts::Format(kThemeFormat, facts.ThemeActive(), facts.AppThemed())));
  // An empty getter falls back to tlsItem's defaults, platform::HttpGet and kTlsTimeLimit.
  items.push_back(get ? detail::tlsItem(get) : detail::tlsItem());
  items.push_back(info(kDependencyItemName, std::string(kDependencyDetail)));
  return items;
}

std::string renderReport(const std::vector<Item>& items, bool failed, const contracts::Time& at) {
  std::string report = contracts::Format(kReportTitleFormat, appversion::kVersion);
  report += '\n';
  report += kReportTimePrefix;
  report += applog::FormatLineTime(at).substr(0, kSecondsStampSize);
  report += '\n';
  report += failed ? kReportResultFail : kReportResultPass;
  report += '\n';
  report.append(kRuleWidth, '-');
  report += '\n';
  for (const Item& item : items) {
    report += contracts::Format(kReportLineFormat, item.Status, item.Name, item.Detail);
    report += '\n';
  }
  return report;
}

// An empty path yields the bare file name, which the writer then resolves against the working
// folder.
std::string defaultReportPath(std::string_view executable) {
  if (executable.empty()) return std::string(kReportFileName);
  return platform::JoinPath(platform::ParentOf(executable), kReportFileName);
}

int Run(bool strict, const std::string& reportPath) { return Run(strict, reportPath, Seams{}); }

// Facts are read once per call; a null seams.facts means the process-wide RunningSystem() object.
int Run(bool strict, const std::string& reportPath, const Seams& seams) {
  const SystemFacts& facts = seams.facts != nullptr ? *seams.facts : RunningSystem();
  const std::vector<Item> items = Items(strict, facts, seams.get);
  const bool failed = anyFailed(items);
  const std::string path = reportPath.empty() ? defaultReportPath(facts.Executable()) : reportPath;
  // Binding the conditional's result to a const reference keeps a temporary writer alive until Run
  // returns.
  const ReportWriter& write = seams.write ? seams.write : ReportWriter(writeWithPlatform);
  // A report that cannot be written does not change the verdict: the exit code still tells it.
  (void)write(path, renderReport(items, failed));
  return failed ? 1 : 0;
}

}  // namespace talvex::selfcheck
