// FileDropEvent: files dropped from the shell, as a window's drop handler gets them (see
// Window::setFileDropHandler). Paths come whole, however long: each path's length is asked for
// before it is read.
#pragma once

#include <string>
#include <vector>

namespace talvex::uikit {

struct FileDropEvent {
  std::vector<std::string> paths;  // UTF-8, in the drop's order
  int x = 0;                       // where the files were dropped, in client pixels
  int y = 0;

  // Reads the drop behind a WM_DROPFILES (its HDROP) and releases it. A handle that holds no
  // well-formed drop gives no paths and is not touched further.
  static FileDropEvent Take(void* drop);
};

// The paths of a drop handle (HDROP), UTF-8, whole however long, in the drop's order; none for a
// null handle or one that holds no well-formed drop. The handle is left to its owner.
std::vector<std::string> DroppedPaths(void* drop);

}  // namespace talvex::uikit
