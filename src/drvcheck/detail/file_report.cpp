// The report file behind the check.
#include "drvcheck/detail/file_report.hpp"

#include <utility>

#include "drvcheck/drvcheck.hpp"

namespace talvex::drvcheck::detail {

// When opening fails, file_ stays empty and every Line passes null to writeReport, which drops the
// text.
FileReport::FileReport(const platform::GuardedPath& path) {
  if (contracts::Result<platform::ReportFile> opened = platform::ReportFile::Open(path); opened) {
    file_.emplace(std::move(*opened));
  }
}

void FileReport::Line(std::string_view line) { writeReport(file_ ? &*file_ : nullptr, line); }

}  // namespace talvex::drvcheck::detail
