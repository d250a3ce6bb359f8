// The nodes page's metric cards and job card as texts: what each label shows for a library and a
// job's progress. Portable, so the wording is tested everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::ui {

struct nodeMetrics {
  std::string total;
  std::string enabled;
  std::string latency;  // the mean of the known latencies, "—" for none

  friend bool operator==(const nodeMetrics&, const nodeMetrics&) = default;
};
nodeMetrics metricsOf(const std::vector<contracts::NodeRecord>& nodes);

// "N 秒" below a minute, else "M 分 S 秒"; rounded to the nearest second, halves up; negative as 0.
std::string formatDuration(std::int64_t ms);

struct jobCardTexts {
  std::string title;
  std::string count;
  int percent = 0;
  std::string meta;

  friend bool operator==(const jobCardTexts&, const jobCardTexts&) = default;
};
// The card's texts for a running job; none when the card hides (no job, over, or no total).
std::optional<jobCardTexts> jobCardFor(const std::optional<contracts::NodeJobProgress>& job);

inline constexpr std::string_view kJobCancelText = "取消导入 / 检测";

}  // namespace talvex::ui
