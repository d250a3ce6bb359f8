// TraceFile: the paint trace's file, opened for appending in a way an elevated program may use on a
// path that any unelevated program can prepare. The path lies in the user's temporary folder under
// a fixed name, so somebody could have put a hard link, a symbolic link or a junction there to make
// the trace append to a file of their choice. The file is therefore opened without following
// reparse points and kept only when it is a plain file with a single link and no reparse
// attribute; anything else is refused untouched, exactly like a file that cannot be opened.
// Move-only; the destructor closes. Window thread (the trace's file lock guards it).
#pragma once

#include <optional>
#include <string_view>

#include "platform/win/owned_handle.hpp"

namespace talvex::ui {

class TraceFile {
 public:
  // The file at `path` (UTF-8), created when missing; nothing when it cannot be opened or is not a
  // plain file of one link. Writes land at its end.
  static std::optional<TraceFile> open(std::string_view path);

  // Appends `bytes`; false when the system refused them.
  bool write(std::string_view bytes);
  // Asks the system to put what was written on the disk.
  void flush();

 private:
  explicit TraceFile(platform::win::OwnedHandle handle) : handle_(std::move(handle)) {}

  platform::win::OwnedHandle handle_;
};

}  // namespace talvex::ui
