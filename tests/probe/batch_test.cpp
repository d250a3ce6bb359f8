// Test jobs over many nodes against a fake that answers each step after a delay: the 32-way limit,
// the counters and times, cancelling midway, disabled nodes and a test that crashes.
#include "probe/batch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripted_environment.hpp"
#include "support/scoped_environment.hpp"
#include "support/node_record.hpp"
#include "support/temp_folder.hpp"

namespace talvex::probe {
namespace {

using namespace std::chrono_literals;

// The coroutine waits on a timer on its own executor, so the thread is never blocked and other
// node tests keep running meanwhile.
asio::awaitable<void> sleepFor(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// A connection to the fake node; counts itself as in flight until the prober lets go of it.
class CountedStream final : public contracts::ByteStream {
 public:
  // The count is raised in dial before this is built. The destructor lowers it again, so
  // in_flight_ spans from dial until the prober drops the stream. The referenced counter belongs
  // to the fake, which must outlive every stream.
  CountedStream(std::unique_ptr<contracts::ByteStream> inner, std::atomic<int>& in_flight)
      : inner_(std::move(inner)), in_flight_(in_flight) {}
  ~CountedStream() override { --in_flight_; }

  // ByteStream implementation.
  asio::awaitable<contracts::IoResult> ReadSome(std::span<std::byte> buffer) override {
    // A short pause on every read keeps connections open longer, so concurrent tests pile up
    // toward the limit.
    co_await sleepFor(1ms);
    co_return co_await inner_->ReadSome(buffer);
  }
  asio::awaitable<contracts::IoResult> Write(std::span<const std::byte> data) override {
    // Writes go straight through with no delay.
    return inner_->Write(data);
  }
  void ShutdownWrite() override { inner_->ShutdownWrite(); }
  void Close() override { inner_->Close(); }
  void SetDeadline(Deadline deadline) override { inner_->SetDeadline(deadline); }

 private:
  std::unique_ptr<contracts::ByteStream> inner_;
  std::atomic<int>& in_flight_;
};

// Nodes on port 1 refuse every connection; the others speak SOCKS5 and let TLS through. Every
// answer comes after a delay, so the tests of a batch overlap.
class DelayingFake {
 public:
  // The callbacks capture this, so the fake must outlive the Prober built from this environment.
  // TLS always succeeds after 3 ms, and Now is fixed, so stored times are the same on every run.
  Prober::Environment Environment() {
    Prober::Environment env;
    env.Dial = [this](std::string, std::uint16_t port, contracts::ByteStream::Deadline) { return dial(port); };
    env.Tls = [](contracts::ByteStream&, std::string) -> asio::awaitable<contracts::Status> {
      co_await sleepFor(3ms);
      co_return contracts::Status{};
    };
    env.Region = [this](std::string host) { return region(std::move(host)); };
    env.Clock = [] { return std::chrono::steady_clock::now(); };
    env.Now = [] { return contracts::Time{1'700'000'000'000'000'000, 0}; };
    return env;
  }

  int peak() const { return peak_.load(); }
  int dials() const { return dials_.load(); }
  std::string crash_host;  // a test of this host throws

 private:
  // Each dial raises dials_ and in_flight_ first, then the pause lets other dials overlap.
  asio::awaitable<contracts::Result<Prober::Environment::Stream>> dial(std::uint16_t port) {
    ++dials_;
    const int now = ++in_flight_;
    int seen = peak_.load();
    // This lifts peak_ to now unless a higher value is already there. On failure,
    // compare_exchange_weak reloads seen. For example, if peak is 31 and now is 32, it stores 32.
    // If another dial already stored 33, seen becomes 33 and the loop stops.
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
    co_await sleepFor(2ms);
    if (port == 1) {
      // A refused dial makes no CountedStream, so it must release its own slot here.
      --in_flight_;
      co_return contracts::Error("dial tcp: connection refused");
    }
    co_return std::make_unique<CountedStream>(testing::SocksNodeAccepting(), in_flight_);
  }

  asio::awaitable<std::string> region(std::string host) {
    // The throw happens inside the node's test coroutine and exercises the batch's crash handling.
    if (host == crash_host) throw std::runtime_error("region lookup blew up");
    co_return std::string("测试地区");
  }

  std::atomic<int> in_flight_{0};
  std::atomic<int> peak_{0};
  std::atomic<int> dials_{0};
};

// 200 nodes: every tenth disabled, every seventh refusing connections.
std::vector<contracts::NodeRecord> manyNodes(int count) {
  std::vector<contracts::NodeRecord> nodes;
  for (int i = 1; i <= count; ++i) {
    nodes.push_back(talvex::test::MakeNode({.id = std::to_string(i),
                                    .enabled = i % 10 != 0,
                                    .host = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                                    .port = i % 7 == 0 ? 1 : 1080,
                                    .last_health = "旧结果"}));
  }
  return nodes;
}

// A single target, a.test:443, with TLS name a.test.
ProbeSettings oneTarget() { return ProbeSettings{{{"a.test", 443, "a.test"}}, ""}; }

TEST(TestNodesBatch, RunsAtMost32AtOnceAndCountsEveryNode) {
  DelayingFake fake;
  const Prober prober(oneTarget(), fake.Environment());
  const std::vector<contracts::NodeRecord> nodes = manyNodes(200);
  std::shared_ptr<Tracker> tracker = NewTracker("test", 200);

  std::vector<contracts::NodeJobProgress> seen;
  std::atomic<bool> done{false};
  // The watcher takes snapshots while the batch runs. seen is only read after join, so it needs no
  // lock.
  std::thread watcher([&] {
    while (!done.load()) {
      seen.push_back(tracker->Snapshot());
      std::this_thread::sleep_for(1ms);
    }
  });
  const std::vector<contracts::NodeRecord> results = TestNodesBatch(nullptr, nodes, tracker, prober);
  done = true;
  watcher.join();

  // Equality proves both that 32 tests overlapped and that the limit was never exceeded.
  EXPECT_EQ(fake.peak(), 32);
  ASSERT_EQ(results.size(), nodes.size());
  int refused = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].Enabled) {
      // Disabled nodes come back byte-for-byte as they went in.
      EXPECT_EQ(results[i], nodes[i]) << nodes[i].ID;
      continue;
    }
    const bool refusing = nodes[i].Port == 1;
    refused += refusing ? 1 : 0;
    EXPECT_EQ(results[i].LastHealth, refusing ? "检测失败（端口不可达）" : "正常") << nodes[i].ID;
    EXPECT_EQ(results[i].Region, "测试地区");
  }
  const contracts::NodeJobProgress p = tracker->Snapshot();
  EXPECT_FALSE(p.Active);
  EXPECT_FALSE(p.Cancelled);
  EXPECT_EQ(p.Total, 200);
  EXPECT_EQ(p.Completed, 200);
  // Skipped counts the 20 disabled nodes; they still count toward Completed.
  EXPECT_EQ(p.Skipped, 20);
  EXPECT_EQ(p.Failed, refused);
  EXPECT_EQ(p.Succeeded, 180 - refused);
  EXPECT_EQ(p.EtaMs, 0);
  EXPECT_LE(p.AvgMs * p.Completed, p.ElapsedMs);
  EXPECT_EQ(p.Message, "检测完成");
  for (const contracts::NodeJobProgress& s : seen) {
    if (s.Completed == 0) continue;
    // The remaining time is the average per node times the nodes left. For example, AvgMs 5 with
    // 60 of 200 done gives 700.
    EXPECT_EQ(s.EtaMs, s.AvgMs * (s.Total - s.Completed));
    EXPECT_LE(s.AvgMs * s.Completed, s.ElapsedMs);
  }
}

TEST(TestNodesBatch, CancelMidwayReturnsUntouchedNodesUnchanged) {
  DelayingFake fake;
  const Prober prober(oneTarget(), fake.Environment());
  const std::vector<contracts::NodeRecord> nodes = manyNodes(200);
  std::shared_ptr<Tracker> tracker = NewTracker("test", 200);

  std::thread canceller([&] {
    while (tracker->Snapshot().Completed < 60) std::this_thread::sleep_for(1ms);
    tracker->Cancel();
  });
  const std::vector<contracts::NodeRecord> results = TestNodesBatch(nullptr, nodes, tracker, prober);
  canceller.join();

  const contracts::NodeJobProgress p = tracker->Snapshot();
  EXPECT_TRUE(p.Cancelled);
  EXPECT_FALSE(p.Active);
  EXPECT_LT(p.Completed, p.Total);
  EXPECT_EQ(p.Message, "已取消，已完成的结果已保留");
  ASSERT_EQ(results.size(), nodes.size());
  // A node is either tested and counted, or exactly as it came in: neither a node not yet started
  // nor a test cut short by the cancel changes anything.
  int changed = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (results[i] == nodes[i]) continue;
    ++changed;
    EXPECT_NE(results[i].LastHealth, "旧结果");
  }
  // Skipped nodes are also unchanged, so only tested nodes, successes plus failures, may differ
  // from the input.
  EXPECT_EQ(changed, p.Succeeded + p.Failed);
  EXPECT_EQ(results.back(), nodes.back());
  EXPECT_LT(fake.dials(), 200);
}

TEST(TestNodesBatch, AlreadyCancelledTrackerTestsNothing) {
  DelayingFake fake;
  const Prober prober(oneTarget(), fake.Environment());
  const std::vector<contracts::NodeRecord> nodes = manyNodes(10);
  std::shared_ptr<Tracker> tracker = NewTracker("test", 10);
  tracker->Cancel();

  // A cancel before the start returns the input list equal to itself, with no dial made.
  EXPECT_EQ(TestNodesBatch(nullptr, nodes, tracker, prober), nodes);
  EXPECT_EQ(fake.dials(), 0);
  EXPECT_EQ(tracker->Snapshot().Completed, 0);
}

TEST(TestNodesBatch, WithoutTrackerMakesOneForTheList) {
  DelayingFake fake;
  const Prober prober(oneTarget(), fake.Environment());
  // A null tracker still works. Node 1 is enabled on port 1080, so its test passes.
  const std::vector<contracts::NodeRecord> results = TestNodesBatch(nullptr, manyNodes(3), nullptr, prober);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].LastHealth, "正常");
}

TEST(TestNodesBatch, CrashedTestLeavesItsNodeUnchangedAndUncounted) {
  const test::TempFolder folder("probe-crash");
  // The crash log is sent to a file in the temporary folder so its contents can be checked below.
  const test::ScopedEnvironment crash_log("TALVEX_CRASH_LOG", test::Utf8Of(folder.path() / "crash.log"));
  DelayingFake fake;
  const std::vector<contracts::NodeRecord> nodes = manyNodes(3);
  // Only the second node, id "2", throws during its region lookup.
  fake.crash_host = nodes[1].Host;
  const Prober prober(oneTarget(), fake.Environment());
  std::shared_ptr<Tracker> tracker = NewTracker("test", 3);

  const std::vector<contracts::NodeRecord> results = TestNodesBatch(nullptr, nodes, tracker, prober);

  EXPECT_EQ(results[1], nodes[1]);
  // The other two were tested to the end. Their grade depends on wall time, and writing the crash
  // entry (symbol look-up included) can take over a second under Wine, so a slow grade passes too.
  const auto passed = ::testing::AnyOf(::testing::Eq("正常"), ::testing::StartsWith("延迟较高（"));
  EXPECT_THAT(results[0].LastHealth, passed);
  EXPECT_THAT(results[2].LastHealth, passed);
  // The crashed node is left out of Completed, so only two are counted.
  EXPECT_EQ(tracker->Snapshot().Completed, 2);
  const std::string log = test::ReadFile(test::Utf8Of(folder.path() / "crash.log"));
  // The log names the failing task and carries the exception's text.
  EXPECT_NE(log.find("probe.testBatch"), std::string::npos);
  EXPECT_NE(log.find("region lookup blew up"), std::string::npos);
}

}  // namespace
}  // namespace talvex::probe
