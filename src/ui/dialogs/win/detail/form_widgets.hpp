// What the three dialogs' views share: making a widget that may fail without failing the dialog,
// and the day conversions between the date edit and the forms.
#pragma once

#include <chrono>
#include <string_view>
#include <utility>

#include "contracts/dateonly.hpp"
#include "contracts/error.hpp"
#include "uikit/win/composite.hpp"

namespace talvex::ui::detail {

// A widget the toolkit could not make is left out of its dialog rather than ending it.
template <typename W, typename... Args>
W* tryAdd(uikit::Composite* parent, Args&&... args) {
  if (parent == nullptr) return nullptr;
  try {
    return &parent->add<W>(std::forward<Args>(args)...);
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

inline std::chrono::year_month_day toDay(const contracts::DateOnly& date) {
  return {std::chrono::year(date.Year), std::chrono::month(static_cast<unsigned>(date.Month)),
          std::chrono::day(static_cast<unsigned>(date.Day))};
}

inline contracts::DateOnly fromDay(const std::chrono::year_month_day& day) {
  return {static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
          static_cast<int>(static_cast<unsigned>(day.day()))};
}

}  // namespace talvex::ui::detail
