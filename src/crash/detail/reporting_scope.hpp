// ReportingScope: marks the thread that is writing a crash entry, so that a fault inside the
// reporter itself is not reported again (which would wait forever on the crash log's lock).
#pragma once

namespace talvex::crash::detail {

class ReportingScope {
 public:
  ReportingScope() noexcept;
  ReportingScope(const ReportingScope&) = delete;
  ReportingScope& operator=(const ReportingScope&) = delete;
  ~ReportingScope();

 private:
  bool previous_;
};

// True while the calling thread is inside a ReportingScope.
bool reportingOnThisThread() noexcept;

}  // namespace talvex::crash::detail
