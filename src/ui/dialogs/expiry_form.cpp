// The expiry dialog's model.
#include "ui/dialogs/expiry_form.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/node_save.hpp"

namespace talvex::ui {
namespace {

// The number edit reads any digits the user typed; the edit refuses what does not fit.
std::int32_t clampToInt32(std::int64_t value) {
  // Worked example: a typed 5000000000 becomes 2147483647. The range check is left to
  // ApplyNodeExpiry.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Every node's ID, in order, so the plan applies to all the nodes the dialog was given.
std::vector<std::string> idsOf(std::span<const contracts::NodeRecord> nodes) {
  std::vector<std::string> ids;
  ids.reserve(nodes.size());
  for (const contracts::NodeRecord& node : nodes) ids.push_back(node.ID);
  return ids;
}

}  // namespace

expiryPlan expiryPlanFor(const expiryForm& form) {
  expiryPlan plan{.mode = "set"};
  // Any unit index other than months counts as days, and the other count stays 0.
  if (form.extend) {
    plan.mode = "extend";
    const std::int32_t count = clampToInt32(form.count);
    if (form.unitIndex == kExpiryUnitMonths) {
      plan.months = count;
    } else {
      plan.days = count;
    }
  } else if (!form.clearDate) {
    plan.date = contracts::String(form.date);
  }
  return plan;
}

expiryEnabling expiryEnablingFor(bool setChecked, bool clearChecked) {
  // Worked examples: with "set" unchecked both are disabled. With "set" and clear checked, only
  // the clear box is enabled.
  return {.dateEnabled = setChecked && !clearChecked, .clearEnabled = setChecked};
}

bool sameExpiry(const std::optional<contracts::DateOnly>& a, const std::optional<contracts::DateOnly>& b) {
  return a == b;
}

std::string expiryText(const std::optional<contracts::DateOnly>& date) {
  return date ? contracts::String(*date) : std::string("长期");
}

std::string expiryPreview(std::span<const contracts::NodeRecord> nodes, std::span<const contracts::NodeRecord> changed,
                          std::size_t limit) {
  std::string text(kExpiryPreviewHeading);
  std::size_t listed = 0;
  for (const contracts::NodeRecord& after : changed) {
    // Linear search by ID, so each changed node is matched against every node before it.
    const auto before = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const contracts::NodeRecord& node) { return node.ID == after.ID; });
    if (before == nodes.end() || sameExpiry(before->ExpiresOn, after.ExpiresOn)) continue;
    text += '\n';
    // The "more" line is written only when one more differing node exists past the limit. With
    // limit 8, eight differing nodes give eight lines; nine give eight lines and "…… 其余节点略".
    if (listed == limit) {
      text += kExpiryPreviewMore;
      break;
    }
    text += after.Host + ":" + std::to_string(after.Port) + "  " + expiryText(before->ExpiresOn) + " → " +
            expiryText(after.ExpiresOn);
    ++listed;
  }
  return text;
}

expiryOutcome expiryAccept(std::span<const contracts::NodeRecord> nodes, const expiryForm& form) {
  return expiryAccept(nodes, form, contracts::Today());
}

expiryOutcome expiryAccept(std::span<const contracts::NodeRecord> nodes, const expiryForm& form,
                           const contracts::DateOnly& today) {
  // next starts as stay, so the failure path below refuses the form with only its notice set.
  expiryOutcome outcome;
  outcome.plan = expiryPlanFor(form);
  const std::vector<std::string> ids = idsOf(nodes);
  const auto edit = core::ApplyNodeExpiry(nodes, ids, outcome.plan.mode, outcome.plan.date, outcome.plan.days,
                                          outcome.plan.months, today);
  if (!edit) {
    outcome.notice = {noticeKind::error, std::string(kExpiryFailedPrefix) + edit.error().message()};
    return outcome;
  }
  // No date changes, so the plan is accepted without asking, and an info toast says nothing
  // changed.
  if (edit->Changed == 0) {
    outcome.next = expiryOutcome::step::accept;
    outcome.notice = {noticeKind::info, std::string(kExpiryUnchanged)};
    return outcome;
  }
  outcome.next = expiryOutcome::step::confirm;
  outcome.confirmText = expiryPreview(nodes, edit->Nodes, kExpiryPreviewLimit);
  return outcome;
}

}  // namespace talvex::ui
