#include "ui/shell/win/traces.hpp"

namespace talvex::ui {

void paintProbeAttach(uikit::Window& /*mw*/, const std::vector<std::unique_ptr<Page>>& /*pages*/) {}

void startSwitchTrace(uikit::Window& /*mw*/, Shell& /*shell*/) {}

bool paintProbeEnabled() { return false; }

void probeMark(std::string_view /*text*/) {}

}  // namespace talvex::ui
