// The system self-check: does this machine, and this executable, meet what the program needs? Eight
// report lines (version, process architecture, WOW64, elevation, embedded manifest, visual styles,
// TLS 1.2, external dependencies), a short UTF-8 report with LF line ends and an exit code: 1 when
// any line is "FAIL", else 0. Runs alone on the calling thread and starts no task.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "contracts/time.hpp"
#include "platform/tls/http_get.hpp"
#include "selfcheck/item.hpp"
#include "selfcheck/system_facts.hpp"

namespace talvex::selfcheck {

// Writes the whole report to the path, creating or replacing the file.
using ReportWriter = std::function<contracts::Status(const std::string& path, std::string_view text)>;
// The TLS line's one GET.
using HttpGetter = std::function<contracts::Result<platform::HttpAnswer>(const platform::HttpGetRequest&)>;

// What a run looks at and writes through; the defaults are the real machine.
struct Seams {
  const SystemFacts* facts = nullptr;  // RunningSystem() when null
  ReportWriter write;                  // platform::WriteReportFile when empty
  HttpGetter get;                      // platform::HttpGet when empty
};

// Checks, writes the report and returns the exit code. An empty `reportPath` means
// "selfcheck-report.txt" beside the running executable, or in the working folder when the
// executable's path is unknown. A report that cannot be written, or that is a link (refused),
// changes nothing: the code is returned all the same. `strict` makes a missing manifest a failure
// rather than a warning.
int Run(bool strict, const std::string& reportPath);
int Run(bool strict, const std::string& reportPath, const Seams& seams);

// The eight lines in report order (the TLS GET blocks for up to 8 s).
std::vector<Item> Items(bool strict, const SystemFacts& facts, const HttpGetter& get);

// The version line: PASS for Windows 7 (any service pack) and later, else FAIL with the note.
Item versionItem(const contracts::Result<winapi::OsVersionInfoEx>& version);
// The manifest line over the manifest's bytes (none: no manifest).
Item manifestItem(std::span<const std::uint8_t> manifest, bool strict);

// The report: title, time (`at` on its own zone's clock), overall result, a rule of sixty "-" and
// one "[status] name: detail" line per item, each line ending in LF.
std::string renderReport(const std::vector<Item>& items, bool failed, const contracts::Time& at = contracts::Now());

// Where Run writes when given no path: beside `executable`, or in the working folder for "".
std::string defaultReportPath(std::string_view executable);

}  // namespace talvex::selfcheck
