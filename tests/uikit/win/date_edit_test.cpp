// DateEdit keeps calendar days: the local today at the start, and any day set comes back as that
// day, however far the local zone lies from UTC.
#include "uikit/win/date_edit.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

class DateEditTest : public ::testing::Test {
 protected:
  Application application_{{"TALVEX Tests", "UikitDateEdit"}};
  Window window_;
};

TEST_F(DateEditTest, StartsOnTheLocalToday) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  auto& edit = window_.add<DateEdit>();
  const year_month_day shown = edit.date();
  SYSTEMTIME after{};
  GetLocalTime(&after);
  const auto asDay = [](const SYSTEMTIME& t) { return year_month_day{year(t.wYear), month(t.wMonth), day(t.wDay)}; };
  // Around midnight the day may change between the reads: either is the local day.
  EXPECT_TRUE(shown == asDay(before) || shown == asDay(after))
      << static_cast<int>(shown.year()) << "-" << static_cast<unsigned>(shown.month()) << "-"
      << static_cast<unsigned>(shown.day());
}

TEST_F(DateEditTest, GivesBackTheDayItWasSet) {
  auto& edit = window_.add<DateEdit>();
  edit.setFormat("yyyy-MM-dd");
  const year_month_day days[] = {
      {year(2026), month(1), day(1)},   {year(2025), month(12), day(31)}, {year(2028), month(2), day(29)},
      {year(2026), month(3), day(29)},  {year(2026), month(10), day(25)}, {year(1900), month(1), day(1)},
      {year(2999), month(12), day(31)},
  };
  for (const year_month_day& wanted : days) {
    edit.setDate(wanted);
    EXPECT_EQ(edit.date(), wanted) << static_cast<int>(wanted.year()) << "-" << static_cast<unsigned>(wanted.month())
                                   << "-" << static_cast<unsigned>(wanted.day());
  }
}

TEST_F(DateEditTest, IgnoresADayThatDoesNotExist) {
  auto& edit = window_.add<DateEdit>();
  const year_month_day kept{year(2026), month(5), day(17)};
  edit.setDate(kept);
  edit.setDate(year_month_day{year(2026), month(2), day(30)});
  edit.setDate(year_month_day{year(1500), month(1), day(1)});
  EXPECT_EQ(edit.date(), kept);
}

}  // namespace
}  // namespace talvex::uikit
