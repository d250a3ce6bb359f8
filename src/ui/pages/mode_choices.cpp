/*
 * Gives a proxy mode its label from modeChoices, falling back to the mode's number as decimal
 * text.
 */
#include "ui/pages/mode_choices.hpp"

#include <cstdint>

namespace talvex::ui {

std::string modeLabel(contracts::ProxyMode mode) {
  for (const ModeChoice& choice : modeChoices) {
    if (choice.mode == mode) return std::string(choice.label);
  }
  return std::to_string(static_cast<std::int32_t>(mode));
}

}  // namespace talvex::ui
