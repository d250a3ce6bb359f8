// TraceFile: the paint trace's file, opened for appending in a way an elevated program may use on a
// path that any unelevated program can prepare. The path lies in the user's temporary folder under
// a fixed name, so somebody could have put a hard link, a symbolic link or a junction there to make
// the trace append to a file of their choice. The file is therefore opened without following
// reparse points and kept only when it is a plain file with a single link and no reparse
// attribute; anything else is refused untouched, exactly like a file that cannot be opened.
// Move-only; the destructor closes. Window thread (the trace's file lock guards it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win/owned_handle.hpp"

namespace talvex::ui {

class TraceFile {
 public:
  // The file at `path` (UTF-8), created when missing; nothing when it cannot be opened or is not a
  // plain file of one link. Writes land at its end.
  static std::optional<TraceFile> open(std::string_view path);

  TraceFile(TraceFile&&) noexcept = default;
  TraceFile& operator=(TraceFile&&) noexcept = default;
  // Writes what is still held back.
  ~TraceFile();

  // Appends `bytes` at once; false when the system refused them.
  bool write(std::string_view bytes);
  // Holds `bytes` back for the next write or flush, or until enough have gathered: the message
  // lines, which come by the thousand, each cost a system call otherwise.
  void append(std::string_view bytes);
  // Writes what is held back and asks the system to put the file on the disk.
  void flush();

 private:
  explicit TraceFile(platform::win::OwnedHandle handle);
  bool writeThrough(std::string_view bytes);
  void writePending();

  platform::win::OwnedHandle handle_;
  std::string pending_;
};

}  // namespace talvex::ui
