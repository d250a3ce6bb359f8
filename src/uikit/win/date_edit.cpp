/*
 * Wraps the system date-time picker so callers deal only in calendar days. date() reads the
 * control's date fields and falls back to the local today when there is no window or no valid
 * date. setDate checks the day first, then sends it with a fixed midday time and the matching
 * weekday. setFormat changes the display picture and asks for a new layout. contentItem sizes the
 * field from the font's line height, and handleNotify runs the change handler on each date-change
 * notification.
 */
#include "uikit/win/date_edit.hpp"

#include <windows.h>
#include <commctrl.h>

#include "platform/win/wide_text.hpp"
#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

constexpr int kDateIdealWidth = 120;
constexpr int kDatePadding = 10;

}  // namespace

DateEdit::DateEdit(Composite& parent) : Widget(&parent) {
  createControl(DATETIMEPICK_CLASSW, WS_VISIBLE | WS_TABSTOP | DTS_SHORTDATEFORMAT, 0);
}

std::chrono::year_month_day DateEdit::date() const {
  SYSTEMTIME day{};
  // DTM_GETSYSTEMTIME message: the control's own fields, local time as shown, no zone conversion.
  if (handle() == nullptr || SendMessageW(handle(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day)) != GDT_VALID) {
    // This branch covers both a missing window and any answer other than GDT_VALID.
    GetLocalTime(&day);
  }
  return std::chrono::year_month_day{std::chrono::year(day.wYear), std::chrono::month(day.wMonth),
                                     std::chrono::day(day.wDay)};
}

void DateEdit::setDate(std::chrono::year_month_day date) {
  // No bad day reaches the WORD casts below. For example, 2024-02-30 fails ok(), and 1500-01-01
  // fails the year test; both return with the control unchanged.
  if (handle() == nullptr || !date.ok() || date.year() < std::chrono::year(1601) ||
      date.year() > std::chrono::year(9999)) {
    return;
  }
  SYSTEMTIME day{};
  day.wYear = static_cast<WORD>(static_cast<int>(date.year()));
  day.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  day.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  // c_encoding() counts Sunday as 0 through Saturday as 6, the order wDayOfWeek uses. For example,
  // 2024-01-01 is a Monday, so the field gets 1.
  day.wDayOfWeek = static_cast<WORD>(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding());
  // Midday, so that nothing that reads the time back can move it across a day's edge.
  day.wHour = 12;
  // GDT_VALID sets the date rather than clearing it.
  SendMessageW(handle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day));
}

void DateEdit::setFormat(std::string_view picture) {
  if (handle() == nullptr) return;
  const std::wstring wide = platform::win::wide(picture);
  // DTM_SETFORMATW message: null gives back the style's format.
  SendMessageW(handle(), DTM_SETFORMATW, 0, wide.empty() ? 0 : reinterpret_cast<LPARAM>(wide.c_str()));
  // A new picture can change the text the control shows, so the layout is asked again.
  requestLayout();
}

LayoutItem DateEdit::contentItem(int dpi) const {
  LayoutItem item;
  // Height is the font's line height plus 10 scaled pixels. For example, at 144 DPI the padding
  // becomes 15.
  const int height = measureText({}).height + ScaleForDpi(kDatePadding, dpi);
  item.ideal = {ScaleForDpi(kDateIdealWidth, dpi), height};
  // The layout may shrink the field to 60 pixels at 96 DPI, but not to zero.
  item.minimum = {ScaleForDpi(60, dpi), height};
  item.horizontal = {.shrink = true, .grow = true};
  return item;
}

std::optional<std::intptr_t> DateEdit::handleNotify(const void* header) {
  const auto* notification = static_cast<const NMHDR*>(header);
  // Every other notification, and a missing handler, is ignored; no result is returned in either
  // case.
  if (notification->code == DTN_DATETIMECHANGE && changed_) changed_();
  return std::nullopt;
}

}  // namespace talvex::uikit
