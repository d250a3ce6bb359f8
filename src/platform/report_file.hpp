// Report files below a folder that any user may create things in (ProgramData): every step below
// the trusted folder is created when missing and refused when it is a link (a symbolic link, a
// junction or another reparse point), so nobody can point a report at a file of their choosing.
// Seams: win/report_file_win.cpp, posix/report_file_posix.cpp.
//
// Failures read "<operation> <path>: <the system's text>", or carry kLinkInPath when a step is a
// link, is not a folder where one is needed, or the file itself is not a plain file of one name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform {

// A file named by a folder taken as it is and a path below it that is checked step by step.
struct GuardedPath {
  // Trusted: links in it are followed. Empty for the working folder.
  std::string trusted;
  // Relative, "/" or "\\" between steps ("TALVEX/drivercheck-report.txt"); no "." or ".." steps.
  std::string below;

  // The two joined, with the platform's separators.
  std::string Text() const;
};

// The line-appending form: opened once, emptied, then appended to, each piece on the disk before
// Append returns (a report that must survive the process, or the system, going down in the next
// call). The open file is written through its handle, so nothing done to the folders after Open
// redirects it.
class ReportFile {
 public:
  // Creates the missing folders (0755 on POSIX), then creates the file (0644) or empties it.
  static contracts::Result<ReportFile> Open(const GuardedPath& path);

  ReportFile(ReportFile&& other) noexcept;
  ReportFile& operator=(ReportFile&& other) noexcept;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  // Writes all of `bytes` at the end and flushes them to the disk.
  contracts::Status Append(std::string_view bytes);

  struct Handle;

 private:
  // The OS part of Open: `steps` are checked already, `trusted` is never empty, `text` is the
  // path as failures name it.
  static contracts::Result<ReportFile> OpenSteps(const std::string& trusted, const std::vector<std::string>& steps,
                                                 const std::string& text);

  // Handle is complete only in the OS file, which deletes it; the special members stay portable.
  struct HandleDeleter {
    void operator()(Handle* handle) const noexcept;
  };

  explicit ReportFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle, HandleDeleter> handle_;
};

// The write-in-one-piece form: Open, then one Append of `bytes`. Not an atomic replacement: a
// crash in between leaves the file empty or partly written, which a report may be.
contracts::Status WriteReportFile(const GuardedPath& path, std::string_view bytes);

}  // namespace talvex::platform
