// The metric cards' values, the durations and the job card's texts.
#include "ui/nodes/node_job_texts.hpp"

#include <gtest/gtest.h>

#include "support/node_record.hpp"

namespace talvex::ui {
namespace {

using contracts::NodeJobProgress;
using contracts::NodeRecord;

// Builds a minimal node at h:1 that differs only in its enabled flag and last latency.
NodeRecord node(bool enabled, std::optional<std::int32_t> latency) {
  NodeRecord n = talvex::test::MakeNode({.id = "1", .host = "h", .port = 1});
  n.Enabled = enabled;
  n.LastLatencyMs = latency;
  return n;
}

TEST(NodeMetrics, CountsAndTheTruncatedMeanOfKnownLatencies) {
  EXPECT_EQ(metricsOf({}), (nodeMetrics{"0", "0", "—"}));
  // Three nodes, two of them enabled; the mean skips the unknown latency, so (10 + 15) / 2 = 12.5
  // truncates to 12.
  EXPECT_EQ(metricsOf({node(true, 10), node(false, 15), node(true, std::nullopt)}), (nodeMetrics{"3", "2", "12 ms"}));
  // 64-bit sums: no overflow at the largest latencies.
  EXPECT_EQ(metricsOf({node(true, INT32_MAX), node(true, INT32_MAX)}).latency, "2147483647 ms");
}

TEST(FormatDuration, RoundsToTheSecondHalvesUp) {
  struct Case {
    std::int64_t ms;
    const char* want;
  };
  // 59'500 ms is 59.5 s, which rounds up to 60 and so shows as minutes; 3'725'000 ms is 3725 s =
  // 62 min 5 s, because minutes never roll into hours; negatives show 0.
  const Case cases[] = {
      {0, "0 秒"}, {59'499, "59 秒"}, {59'500, "1 分 0 秒"}, {-1, "0 秒"}, {499, "0 秒"}, {500, "1 秒"}, {3'725'000, "62 分 5 秒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(formatDuration(c.ms), c.want);
  }
}

TEST(JobCard, TitlesCountsBarAndMetaPerKind) {
  NodeJobProgress job;
  job.Active = true;
  job.Total = 3;
  job.Completed = 2;
  job.Succeeded = 1;
  job.Failed = 1;
  job.Skipped = 0;
  job.AvgMs = 1'200;
  job.EtaMs = 61'000;
  job.Message = "正在检测";
  struct Case {
    const char* kind;
    const char* title;
  };
  const Case cases[] = {{"import", "批量导入进行中"}, {"incremental", "异常节点检测进行中"}, {"test", "批量检测进行中"}, {"", "批量检测进行中"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    job.Kind = c.kind;
    // 2 of 3 done is 66.67 percent, shown truncated as 66; the 1'200 ms average shows as 1 s and
    // the 61'000 ms estimate as 1 min 1 s. An empty kind takes the plain test title.
    const std::optional<jobCardTexts> texts = jobCardFor(job);
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->title, c.title);
    EXPECT_EQ(texts->count, "已完成 2 / 3");
    EXPECT_EQ(texts->percent, 66);
    EXPECT_EQ(texts->meta, "成功 1 · 失败 1 · 跳过 0 · 平均耗时 1 秒/条 · 预计剩余 1 分 1 秒 · 正在检测");
  }
  job.AvgMs = 0;
  job.Message.clear();
  EXPECT_EQ(jobCardFor(job)->meta, "成功 1 · 失败 1 · 跳过 0 · 预计剩余 1 分 1 秒") << "no average before the first";
}

// There is no card for a missing job, for an inactive one, or for an active one with a zero total.
TEST(JobCard, HidesWithoutAJobAfterItOrWithoutATotal) {
  EXPECT_FALSE(jobCardFor(std::nullopt).has_value());
  NodeJobProgress job;
  job.Active = false;
  job.Total = 5;
  EXPECT_FALSE(jobCardFor(job).has_value());
  job.Active = true;
  job.Total = 0;
  EXPECT_FALSE(jobCardFor(job).has_value());
}

}  // namespace
}  // namespace talvex::ui
