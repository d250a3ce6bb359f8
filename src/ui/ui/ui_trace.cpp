#include "ui/ui/ui_trace.hpp"

#include "applog/applog.hpp"
#include "platform/environment.hpp"

namespace talvex::ui {

void uiTrace(std::string_view text) noexcept {
  try {
    if (platform::EnvironmentVariable(kUiTraceVariable).empty()) return;
  } catch (...) {
    return;  // out of memory reading the variable: no trace
  }
  applog::Logf("ui", "%s", text);
}

}  // namespace talvex::ui
