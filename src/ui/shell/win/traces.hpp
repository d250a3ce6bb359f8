// The paint and page-switch traces' entry points, as the shell calls them. They do nothing yet:
// the traces themselves come later, behind these same calls. Window thread only.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "ui/ui/page.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {

struct Shell;

void paintProbeAttach(uikit::Window& mw, const std::vector<std::unique_ptr<Page>>& pages);
void startSwitchTrace(uikit::Window& mw, Shell& shell);
// Whether the paint trace is on: marks are worth formatting only then.
bool paintProbeEnabled();
void probeMark(std::string_view text);

}  // namespace talvex::ui
