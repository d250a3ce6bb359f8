// The portable part of the report files: paths and the write-in-one-piece form.
#include "platform/report_file.hpp"

#include "platform/files.hpp"

namespace talvex::platform {

std::string GuardedPath::Text() const { return trusted.empty() ? JoinPath(".", below) : JoinPath(trusted, below); }

contracts::Status WriteReportFile(const GuardedPath& path, std::string_view bytes) {
  contracts::Result<ReportFile> file = ReportFile::Open(path);
  if (!file) {
    return file.error();
  }
  return file->Append(bytes);
}

}  // namespace talvex::platform
