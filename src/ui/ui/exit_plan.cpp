/*
 * exitPlan filters the assigned identities and removes duplicates, keeping them in first-seen
 * order. endProcessTrees then hands each one to the supplied ender and sums the counts it returns.
 */
#include "ui/ui/exit_plan.hpp"

#include <algorithm>

namespace talvex::ui {

std::vector<contracts::ProcessIdentity> exitPlan(std::span<const contracts::ProcessIdentity> assigned,
                                                 std::int32_t ownProcessId) {
  std::vector<contracts::ProcessIdentity> plan;
  for (const contracts::ProcessIdentity& identity : assigned) {
    if (identity.ProcessID <= 0 || identity.ProcessID == ownProcessId) continue;
    // Identities are compared whole, by their ==, and the first occurrence is kept.
    if (std::find(plan.begin(), plan.end(), identity) != plan.end()) continue;
    plan.push_back(identity);
  }
  return plan;
}

int endProcessTrees(std::span<const contracts::ProcessIdentity> plan, const TreeEnder& endTree) {
  int ended = 0;
  for (const contracts::ProcessIdentity& identity : plan) ended += endTree(identity);
  return ended;
}

}  // namespace talvex::ui
