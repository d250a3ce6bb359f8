// DateEdit: the system's date picker (a field with a drop-down calendar). Its date is a calendar day
// of the user's local calendar: it goes in and comes out as that day, never through a time of day or
// a zone, so it cannot move by a day. Starts on the local today. The change handler runs after each
// change by the user. Window thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class DateEdit : public Widget {
 public:
  // Throws contracts::Error.
  explicit DateEdit(Composite& parent);

  std::chrono::year_month_day date() const;
  // A day that does not exist, or that the control refuses (it takes 1752-09-14 to 9999-12-30 on
  // Windows, less under Wine), is ignored.
  void setDate(std::chrono::year_month_day date);
  // The system's format picture ("yyyy-MM-dd"); empty gives back the user's short date.
  void setFormat(std::string_view picture);
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 protected:
  LayoutItem contentItem(int dpi) const override;
  std::optional<std::intptr_t> handleNotify(const void* header) override;

 private:
  std::function<void()> changed_;
};

}  // namespace talvex::uikit
