/*
 * Checks the expiry dialog's logic without any window. expiryPlanFor turns a form into a plan, and
 * expiryEnablingFor decides which controls are enabled. expiryText and sameExpiry format and
 * compare optional dates. expiryAccept brings these together with the chosen nodes and a given
 * today to decide whether to confirm, stay or accept, and it uses expiryPreview for the
 * confirmation text. Every date is worked out from the fixed kExpiryToday, so no result depends on
 * the clock.
 */
#include "ui/dialogs/expiry_form.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"

namespace talvex::ui {
namespace {

using contracts::DateOnly;
using contracts::NodeRecord;

// Today is passed in explicitly, so the extensions and previews below are worked out from
// 2024-05-01.
constexpr DateOnly kExpiryToday{2024, 5, 1};

NodeRecord chosenNode(int id, std::optional<DateOnly> expires) {
  NodeRecord n = contracts::NewNodeRecord();
  n.ID = std::to_string(id);
  n.Host = "192.0.2." + std::to_string(id);
  n.Port = 1080;
  n.ExpiresOn = expires;
  return n;
}

// Extend mode with the date left at today; the third case below shows that extend ignores the date
// in any case.
expiryForm extendBy(std::int64_t count, int unit) {
  return {.extend = true, .date = kExpiryToday, .count = count, .unitIndex = unit};
}

TEST(ExpiryPlan, EachFormGivesItsPlan) {
  struct Case {
    const char* name;
    expiryForm form;
    expiryPlan want;
  };
  // A plan reads mode, date text, days, months: two months gives {"extend", "", 0, 2} and two days
  // gives {"extend", "", 2, 0}. Unit index 0 counts days, as the 30-day case shows. A count of
  // 2^40 does not fit and is capped at 2147483647.
  const std::vector<Case> cases{
      {"2 months", extendBy(2, kExpiryUnitMonths), {"extend", "", 0, 2}},
      {"2 days", extendBy(2, kExpiryUnitDays), {"extend", "", 2, 0}},
      {"extend ignores the date and the clear box",
       {.extend = true, .date = {2030, 1, 1}, .clearDate = true, .count = 30, .unitIndex = 0},
       {"extend", "", 30, 0}},
      {"set a date", {.extend = false, .date = {2024, 5, 1}}, {"set", "2024-05-01", 0, 0}},
      {"clear", {.extend = false, .date = {2024, 5, 1}, .clearDate = true}, {"set", "", 0, 0}},
      {"a count beyond 32 bits", extendBy(std::int64_t{1} << 40, kExpiryUnitDays), {"extend", "", 2147483647, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(expiryPlanFor(c.form), c.want) << c.name;
}

// The first argument picks set mode and the second the clear box. The date edit is enabled only in
// set mode with clear unticked, and the clear box only in set mode.
TEST(ExpiryEnabling, DateOnlyForSetWithoutClearClearBoxOnlyForSet) {
  EXPECT_EQ(expiryEnablingFor(true, false), (expiryEnabling{true, true}));
  EXPECT_EQ(expiryEnablingFor(true, true), (expiryEnabling{false, true}));
  EXPECT_EQ(expiryEnablingFor(false, false), (expiryEnabling{false, false}));
  EXPECT_EQ(expiryEnablingFor(false, true), (expiryEnabling{false, false}));
}

// Without a date the no-date text is used; years are zero-padded to four digits, so 987 becomes
// 0987.
TEST(ExpiryText, LongTermOrPaddedDate) {
  EXPECT_EQ(expiryText(std::nullopt), "长期");
  EXPECT_EQ(expiryText(DateOnly{2024, 5, 1}), "2024-05-01");
  EXPECT_EQ(expiryText(DateOnly{987, 12, 31}), "0987-12-31");
}

// Year, month and day each count, and a date never equals no date.
TEST(SameExpiry, BothNoneOrTheSameDay) {
  EXPECT_TRUE(sameExpiry(std::nullopt, std::nullopt));
  EXPECT_FALSE(sameExpiry(DateOnly{2024, 5, 1}, std::nullopt));
  EXPECT_FALSE(sameExpiry(std::nullopt, DateOnly{2024, 5, 1}));
  EXPECT_TRUE(sameExpiry(DateOnly{2024, 5, 1}, DateOnly{2024, 5, 1}));
  EXPECT_FALSE(sameExpiry(DateOnly{2024, 5, 1}, DateOnly{2024, 5, 2}));
  EXPECT_FALSE(sameExpiry(DateOnly{2024, 5, 1}, DateOnly{2024, 6, 1}));
  EXPECT_FALSE(sameExpiry(DateOnly{2024, 5, 1}, DateOnly{2025, 5, 1}));
}

// Node 1 goes from 2024-01-31 plus two months to 2024-03-31. Node 2 has no date, so it counts from
// today: 2024-05-01 plus two months gives 2024-07-01. A confirm outcome carries no notice.
TEST(ExpiryAccept, ExtendingAsksWithThePreview) {
  const std::vector<NodeRecord> nodes{chosenNode(1, DateOnly{2024, 1, 31}), chosenNode(2, std::nullopt)};
  const expiryOutcome outcome = expiryAccept(nodes, extendBy(2, kExpiryUnitMonths), kExpiryToday);
  EXPECT_EQ(outcome.next, expiryOutcome::step::confirm);
  EXPECT_EQ(outcome.plan, (expiryPlan{"extend", "", 0, 2}));
  EXPECT_EQ(outcome.notice, formNotice{});
  EXPECT_EQ(outcome.confirmText,
            "确认修改以下节点的到期日期？\n"
            "192.0.2.1:1080  2024-01-31 → 2024-03-31\n"
            "192.0.2.2:1080  长期 → 2024-07-01");
}

// Node 2 already has no date, so clearing does not change it and only node 1 is listed.
TEST(ExpiryAccept, ClearingListsOnlyTheNodesThatChange) {
  const std::vector<NodeRecord> nodes{chosenNode(1, DateOnly{2024, 1, 31}), chosenNode(2, std::nullopt)};
  const expiryOutcome outcome = expiryAccept(nodes, {.extend = false, .date = kExpiryToday, .clearDate = true}, kExpiryToday);
  EXPECT_EQ(outcome.next, expiryOutcome::step::confirm);
  EXPECT_EQ(outcome.plan, (expiryPlan{"set", "", 0, 0}));
  EXPECT_EQ(outcome.confirmText, "确认修改以下节点的到期日期？\n192.0.2.1:1080  2024-01-31 → 长期");
}

// Two hundred months is over the 120-month cap given in the message, so the form stays open with
// an error.
TEST(ExpiryAccept, TwoHundredMonthsAreRefusedAndTheDialogStays) {
  const std::vector<NodeRecord> nodes{chosenNode(1, std::nullopt)};
  const expiryOutcome outcome = expiryAccept(nodes, extendBy(200, kExpiryUnitMonths), kExpiryToday);
  EXPECT_EQ(outcome.next, expiryOutcome::step::stay);
  EXPECT_EQ(outcome.notice.kind, noticeKind::error);
  EXPECT_EQ(outcome.notice.text,
            "修改到期日期失败：延长时间无效：0 天 200 个月（必须为正，且不超过 3650 天或 120 个月）。");
  // Days beyond the number edit's range, typed, are refused the same way.
  EXPECT_EQ(expiryAccept(nodes, extendBy(99999, kExpiryUnitDays), kExpiryToday).next, expiryOutcome::step::stay);
  // A count of zero is refused as well, since the extension must be positive.
  EXPECT_EQ(expiryAccept(nodes, extendBy(0, kExpiryUnitDays), kExpiryToday).next, expiryOutcome::step::stay);
}

// Both nodes already end on the set day, so nothing changes. The form accepts at once with an info
// notice and no confirmation text.
TEST(ExpiryAccept, NoChangeAcceptsWithoutAsking) {
  const std::vector<NodeRecord> nodes{chosenNode(1, DateOnly{2024, 5, 1}), chosenNode(2, DateOnly{2024, 5, 1})};
  const expiryOutcome outcome = expiryAccept(nodes, {.extend = false, .date = {2024, 5, 1}}, kExpiryToday);
  EXPECT_EQ(outcome.next, expiryOutcome::step::accept);
  EXPECT_EQ(outcome.plan, (expiryPlan{"set", "2024-05-01", 0, 0}));
  EXPECT_EQ(outcome.notice, (formNotice{noticeKind::info, "所选节点的到期日期没有变化。"}));
  EXPECT_EQ(outcome.confirmText, "");
}

// With no nodes chosen the form stays open, whatever the form holds.
TEST(ExpiryAccept, NoNodesIsRefused) {
  const expiryOutcome outcome = expiryAccept({}, {.extend = false, .date = kExpiryToday}, kExpiryToday);
  EXPECT_EQ(outcome.next, expiryOutcome::step::stay);
  EXPECT_EQ(outcome.notice.text, "修改到期日期失败：请先选择要修改的节点。");
}

// Eleven changed nodes give the heading, eight node lines and a rest line, ten lines in all. The
// loop splits at each newline, and the push after it adds the text that follows the last one.
TEST(ExpiryPreview, ElevenChangedShowEightThenTheRest) {
  std::vector<NodeRecord> nodes;
  for (int i = 1; i <= 11; ++i) nodes.push_back(chosenNode(i, std::nullopt));
  const expiryOutcome outcome = expiryAccept(nodes, {.extend = false, .date = {2025, 1, 1}}, kExpiryToday);
  ASSERT_EQ(outcome.next, expiryOutcome::step::confirm);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = outcome.confirmText.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(outcome.confirmText.substr(start, end - start));
  }
  lines.push_back(outcome.confirmText.substr(start));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1], "192.0.2.1:1080  长期 → 2025-01-01");
  EXPECT_EQ(lines[8], "192.0.2.8:1080  长期 → 2025-01-01");
  EXPECT_EQ(lines[9], "…… 其余节点略");
}

// Arguments are the chosen nodes, the changed records and the line limit. Only changed records
// that match a chosen node and differ from it are listed.
TEST(ExpiryPreview, EightChangedNeedNoRestLineAndUnknownIdsAreLeftOut) {
  std::vector<NodeRecord> nodes;
  std::vector<NodeRecord> changed;
  for (int i = 1; i <= 8; ++i) {
    nodes.push_back(chosenNode(i, std::nullopt));
    changed.push_back(chosenNode(i, DateOnly{2025, 1, 1}));
  }
  changed.push_back(chosenNode(99, DateOnly{2025, 1, 1}));  // not one of the chosen nodes
  changed.push_back(chosenNode(3, std::nullopt));          // unchanged against the chosen node 3
  const std::string text = expiryPreview(nodes, changed, 8);
  EXPECT_EQ(text.find("其余"), std::string::npos);
  EXPECT_EQ(text.find("192.0.2.99"), std::string::npos);
  // Eight newlines means the heading plus exactly eight node lines. ID 99 and the second,
  // unchanged record for node 3 add nothing, and with eight lines under a limit of 8 no rest line
  // follows.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  // With a limit of 0 the heading is followed straight away by the rest line.
  EXPECT_EQ(expiryPreview(nodes, changed, 0), "确认修改以下节点的到期日期？\n…… 其余节点略");
}

}  // namespace
}  // namespace talvex::ui
