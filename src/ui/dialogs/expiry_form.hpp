// The expiry dialog's model: the plan the form stands for, which of its controls are enabled, and
// the OK step that works the change out on a copy (ApplyNodeExpiry) and either refuses it, accepts
// it at once (nothing changes) or asks first with a preview of the changed dates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "ui/dialogs/form_notice.hpp"

namespace talvex::ui {

inline constexpr std::string_view kExpiryDialogTitle = "修改到期日期";
inline constexpr std::string_view kExpirySetText = "设为指定日期";
inline constexpr std::string_view kExpiryClearText = "清除到期时间（长期）";
inline constexpr std::string_view kExpiryExtendText = "在原到期时间上延长";
inline constexpr std::string_view kExpiryExtendHint = "在原到期日基础上顺延；无到期日的节点从今天起算";
inline constexpr std::array<std::string_view, 2> kExpiryUnits{"天", "个月"};
inline constexpr int kExpiryUnitDays = 0;
inline constexpr int kExpiryUnitMonths = 1;
inline constexpr std::int64_t kExpiryCountMin = 1;
inline constexpr std::int64_t kExpiryCountMax = 3650;
inline constexpr std::int64_t kExpiryCountStart = 30;

inline constexpr std::string_view kExpiryFailedPrefix = "修改到期日期失败：";
inline constexpr std::string_view kExpiryUnchanged = "所选节点的到期日期没有变化。";
inline constexpr std::string_view kExpiryPreviewHeading = "确认修改以下节点的到期日期？";
inline constexpr std::string_view kExpiryPreviewMore = "…… 其余节点略";
inline constexpr std::size_t kExpiryPreviewLimit = 8;

// The change the nodes page applies to the library.
struct expiryPlan {
  std::string mode;         // "set" or "extend"
  std::string date;         // "set": YYYY-MM-DD, or empty to clear the dates
  std::int32_t days = 0;    // "extend"
  std::int32_t months = 0;  // "extend"

  friend bool operator==(const expiryPlan&, const expiryPlan&) = default;
};

// The form as its widgets hold it.
struct expiryForm {
  bool extend = false;                     // "在原到期时间上延长" checked
  contracts::DateOnly date;                // the date edit's day
  bool clearDate = false;                  // "清除到期时间（长期）"
  std::int64_t count = kExpiryCountStart;  // the number edit, as typed
  int unitIndex = kExpiryUnitDays;
};

expiryPlan expiryPlanFor(const expiryForm& form);

// The date edit only means something for "set" without clearing; the clear box only for "set".
struct expiryEnabling {
  bool dateEnabled = true;
  bool clearEnabled = true;

  friend bool operator==(const expiryEnabling&, const expiryEnabling&) = default;
};
expiryEnabling expiryEnablingFor(bool setChecked, bool clearChecked);

// Both without a date, or the same day.
bool sameExpiry(const std::optional<contracts::DateOnly>& a, const std::optional<contracts::DateOnly>& b);
// "长期" for none, else YYYY-MM-DD.
std::string expiryText(const std::optional<contracts::DateOnly>& date);
// The confirmation's text: a heading, then "host:port  old → new" for each node of `changed` whose
// ID is one of `nodes` and whose date differs from that node's, at most `limit` of them and then
// "…… 其余节点略"; joined with LF.
std::string expiryPreview(std::span<const contracts::NodeRecord> nodes, std::span<const contracts::NodeRecord> changed,
                          std::size_t limit);

// What "确定" made of the form.
struct expiryOutcome {
  enum class step {
    stay,     // refused: the notice says why
    accept,   // close with the plan (after the notice, when there is one)
    confirm,  // ask with `confirmText`; close with the plan only when confirmed
  };
  step next = step::stay;
  expiryPlan plan;
  formNotice notice;
  std::string confirmText;
};
expiryOutcome expiryAccept(std::span<const contracts::NodeRecord> nodes, const expiryForm& form);
// The same with "today" given rather than read from the local clock.
expiryOutcome expiryAccept(std::span<const contracts::NodeRecord> nodes, const expiryForm& form,
                           const contracts::DateOnly& today);

}  // namespace talvex::ui
