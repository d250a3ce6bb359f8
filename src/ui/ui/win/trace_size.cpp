#include "ui/ui/win/trace_size.hpp"

#include <windows.h>

#include "platform/environment.hpp"
#include "ui/ui/trace_size.hpp"
#include "ui/ui/ui_trace.hpp"

namespace talvex::ui {

void traceSize(std::string_view label, HWND__* window) {
  // The sizes are only asked for when the line is written.
  if (platform::EnvironmentVariable(kUiTraceVariable).empty()) return;
  RECT outer{};
  RECT client{};
  // GetWindowRect, GetClientRect functions (winuser.h): a failure leaves the rectangle empty.
  if (window == nullptr || !GetWindowRect(window, &outer)) outer = {};
  if (window == nullptr || !GetClientRect(window, &client)) client = {};
  uiTrace(sizeTraceLine(label, {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top},
                        {client.right - client.left, client.bottom - client.top}));
}

}  // namespace talvex::ui
