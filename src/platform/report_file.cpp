// The portable part of the report files: paths, the checks before anything is opened, the file's
// life cycle and the write-in-one-piece form.
#include "platform/report_file.hpp"

#include "platform/detail/guarded_steps.hpp"
#include "platform/files.hpp"

namespace talvex::platform {

std::string GuardedPath::Text() const { return trusted.empty() ? JoinPath(".", below) : JoinPath(trusted, below); }

// release() and the deleter never need Handle's definition, so these compile here.
ReportFile::ReportFile(std::unique_ptr<Handle> handle) : handle_(handle.release()) {}
ReportFile::ReportFile(ReportFile&& other) noexcept = default;
ReportFile& ReportFile::operator=(ReportFile&& other) noexcept = default;
ReportFile::~ReportFile() = default;

contracts::Result<ReportFile> ReportFile::Open(const GuardedPath& path) {
  contracts::Result<std::vector<std::string>> steps = detail::guardedSteps(path.below);
  if (!steps) {
    return steps.error();
  }
  return OpenSteps(path.trusted.empty() ? "." : path.trusted, *steps, path.Text());
}

contracts::Status WriteReportFile(const GuardedPath& path, std::string_view bytes) {
  contracts::Result<ReportFile> file = ReportFile::Open(path);
  if (!file) {
    return file.error();
  }
  return file->Append(bytes);
}

}  // namespace talvex::platform
