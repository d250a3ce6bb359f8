// The report writer of the real check: the guarded report file, opened (and emptied) once.
#pragma once

#include <optional>
#include <string_view>

#include "drvcheck/detail/check.hpp"
#include "platform/report_file.hpp"

namespace talvex::drvcheck::detail {

// Opens the file when made; a file that cannot be opened (a link in its path, a folder that cannot
// be written) leaves the check without a report and otherwise unchanged.
class FileReport final : public ReportWriter {
 public:
  explicit FileReport(const platform::GuardedPath& path);
  void Line(std::string_view line) override;

 private:
  std::optional<platform::ReportFile> file_;
};

}  // namespace talvex::drvcheck::detail
