/*
 * Formats the outer rectangle and client size into one trace line, e.g. "resize win=10,20,800,600
 * client=784,561".
 */
#include "ui/ui/trace_size.hpp"

#include "contracts/format.hpp"

namespace talvex::ui {

std::string sizeTraceLine(std::string_view label, const uikit::Rect& window, const uikit::Size& client) {
  return contracts::Format("%s win=%d,%d,%d,%d client=%d,%d", label, window.x, window.y, window.width, window.height,
                           client.width, client.height);
}

}  // namespace talvex::ui
