// The metric and job card texts.
#include "ui/nodes/node_job_texts.hpp"

#include <algorithm>

#include "contracts/format.hpp"

namespace talvex::ui {

nodeMetrics metricsOf(const std::vector<contracts::NodeRecord>& nodes) {
  std::int64_t sum = 0;
  std::int64_t known = 0;
  std::size_t enabled = 0;
  for (const contracts::NodeRecord& node : nodes) {
    if (node.Enabled) ++enabled;
    // Nodes with no latency still count toward the total and enabled figures, but stay out of the
    // mean's sum and divisor.
    if (!node.LastLatencyMs) continue;
    sum += *node.LastLatencyMs;
    ++known;
  }
  // The mean truncates: latencies of 100 and 151 ms give 251 / 2 = 125 ms.
  return {std::to_string(nodes.size()), std::to_string(enabled),
          known == 0 ? std::string("—") : contracts::Format("%v ms", sum / known)};
}

std::string formatDuration(std::int64_t ms) {
  // Adding 500 before dividing rounds halves up: 59499 ms gives 59 seconds, 59500 ms gives 60,
  // shown as 1 minute 0 seconds.
  const std::int64_t seconds = (std::max<std::int64_t>(ms, 0) + 500) / 1000;
  if (seconds < 60) return contracts::Format("%v 秒", seconds);
  return contracts::Format("%v 分 %v 秒", seconds / 60, seconds % 60);
}

std::optional<jobCardTexts> jobCardFor(const std::optional<contracts::NodeJobProgress>& job) {
  if (!job || !job->Active || job->Total <= 0) return std::nullopt;
  jobCardTexts texts;
  // The batch-test title is kept for any kind other than import or incremental.
  std::string_view title = "批量检测";
  if (job->Kind == "import") title = "批量导入";
  if (job->Kind == "incremental") title = "异常节点检测";
  texts.title = std::string(title) + "进行中";
  texts.count = contracts::Format("已完成 %v / %v", job->Completed, job->Total);
  // The product is taken in 64 bits and truncated: 3 of 7 gives 300 / 7 = 42.
  texts.percent = static_cast<int>(static_cast<std::int64_t>(job->Completed) * 100 / job->Total);
  std::vector<std::string> parts{contracts::Format("成功 %v", job->Succeeded), contracts::Format("失败 %v", job->Failed),
                                 contracts::Format("跳过 %v", job->Skipped)};
  // The average appears only when positive, the remaining estimate always, and the job's message
  // only when it is not empty.
  if (job->AvgMs > 0) parts.push_back("平均耗时 " + formatDuration(job->AvgMs) + "/条");
  parts.push_back("预计剩余 " + formatDuration(job->EtaMs));
  if (!job->Message.empty()) parts.push_back(job->Message);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) texts.meta += " · ";
    texts.meta += parts[i];
  }
  return texts;
}

}  // namespace talvex::ui
