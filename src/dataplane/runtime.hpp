// Runtime: the process-mode relay. The packet-filter driver reports every outgoing TCP connect;
// connects of processes that hold a node are rewritten to a loopback listener, and each accepted
// connection is dialled through its process's node and relayed both ways, counted per process.
//
// Threads: the driver calls the connect-request and close handlers on its own threads; the relay's
// own work (accept loop, relays, traffic report) runs on one I/O thread the runtime owns from a
// successful Start until Close. UpdatePolicy, SetRules, Start and Close may be called from any
// thread. The sinks are called with no lock held, the traffic sink on the I/O thread (and once
// more inside Close).
//
// Lifetime: the driver keeps the handler table and calls its entries until the process ends (the
// attachment is never freed, see nfapi/driver.hpp), so a Runtime that was started must be kept
// alive by its owner until the process exits; destroying it earlier unbinds the entries, which
// then do nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "contracts/models.hpp"
#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"
#include "dataplane/detail/process_counter.hpp"
#include "dataplane/detail/redirect_table.hpp"
#include "dataplane/dialer/node_config.hpp"
#include "nfapi/driver.hpp"
#include "nfapi/event_callback.hpp"

namespace talvex::dataplane {

// (process ID, bytes sent, bytes received, established, last error); cumulative counts.
using TrafficSink = std::function<void(std::int32_t, std::int64_t, std::int64_t, bool, const std::string&)>;
// (ready, message).
using HealthSink = std::function<void(bool, const std::string&)>;
// Brings the driver up with the handler table (nfapi::EnsureDriver in the program, a test double in
// tests). The table outlives the returned Driver.
using DriverOpener = std::function<contracts::Result<std::unique_ptr<nfapi::Driver>>(const nfapi::HandlerTable*)>;

// Texts of the runtime.
inline constexpr std::string_view kRuntimeClosedDuringStart = "数据面在启动过程中被关闭";
inline constexpr std::string_view kRuntimeListenFailed = "创建本机中继监听失败：%w";
inline constexpr std::string_view kRuntimeReady = "数据面已就绪：NetFilter 驱动运行中。";
inline constexpr std::string_view kRuntimeStopped = "数据面已停止。";
inline constexpr std::string_view kRuntimeRulesNotReady = "数据面未就绪，规则未下发";
inline constexpr std::string_view kRuntimeSetRulesFailed = "nf_setRulesEx 失败：%w";
inline constexpr std::string_view kRuntimeAssignmentGone = "代理分配已失效，连接被丢弃";

class Runtime {
 public:
  // Either sink may be empty. `openDriver` is called once, by the first Start.
  Runtime(TrafficSink traffic, HealthSink health, DriverOpener openDriver);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Listener, driver, catch-all rule, loops. A second call returns success at once; a call after
  // Close (or a Close that lands while this runs) fails with kRuntimeClosedDuringStart, which is the
  // one failure not reported to the health sink.
  contracts::Status Start();
  // Stops everything, clears the driver's rules and returns that error; waits at most 3 s for the
  // relay's tasks. Only the first call does anything.
  contracts::Status Close();

  // Replaces the policy: per process ID the first assignment that names a known node (non-empty
  // Host, Port > 0), the blocked process IDs > 0 and the remote-DNS flag.
  void UpdatePolicy(std::span<const contracts::AssignmentSnapshot> assignments,
                    std::span<const contracts::NodeRecord> nodes, std::span<const std::int32_t> blockedPids,
                    bool remoteDNS);
  // Narrows the indicated connects to the named processes' (all connects for an empty list).
  contracts::Status SetRules(std::span<const std::string> processNames);

  // The driver's handlers, as the entries of the table call them; never throw.
  std::int32_t tcpConnectRequest(std::uint64_t endpoint, nfapi::ConnectionRecord* record) noexcept;
  std::int32_t tcpClosed(std::uint64_t endpoint, nfapi::ConnectionRecord* record) noexcept;

  // The listener's port once started, 0 before.
  std::uint16_t port() const noexcept { return port_.load(); }
  // For diagnostics and tests: the tasks running now, the accept loop, the traffic loop and one per
  // relay (so 2 while running with no connection, 0 before Start and after Close). A task that
  // Close stopped waiting for stays counted; it is dropped unfinished with the runtime.
  int runningTasks() const;

 private:
  contracts::Status fail(contracts::Error error);
  void report(bool ready, const std::string& message);
  contracts::Status closedError() const;
  contracts::Result<nfapi::HandlerTable> buildCallbacks();
  void abandonStart(nfapi::Driver* driver);

  asio::awaitable<void> acceptLoop();
  asio::awaitable<void> relay(asio::ip::tcp::socket client, RedirectRecord record);
  asio::awaitable<void> trafficLoop();
  void flushTraffic();
  std::shared_ptr<ProcessCounter> counter(std::int32_t pid);
  void noteError(std::int32_t pid, std::string text);
  void closeActiveConns();
  void taskStarted();
  void taskEnded();

  // Declared first so it is destroyed last: coroutine frames it still holds reference members.
  asio::io_context io_;
  std::thread ioThread_;
  TrafficSink traffic_;
  HealthSink health_;
  DriverOpener openDriver_;

  // Over policy_, blocked_, remote_, started_, closed_ and api_.
  mutable std::shared_mutex mu_;
  std::map<std::int32_t, NodeConfig> policy_;
  std::set<std::int32_t> blocked_;
  bool remote_ = false;
  bool started_ = false;
  bool closed_ = false;
  std::unique_ptr<nfapi::Driver> api_;
  std::mutex ruleMu_;
  std::atomic<bool> active_{false};
  std::atomic<bool> stopOnce_{false};

  asio::ip::tcp::acceptor acceptor_{io_};
  // The loops' waits, members so that Close can cut them short.
  asio::steady_timer acceptPause_{io_};
  asio::steady_timer trafficTick_{io_};
  std::atomic<std::uint16_t> port_{0};
  RedirectTable redirects_;

  std::mutex counterMu_;
  std::map<std::int32_t, std::shared_ptr<ProcessCounter>> counters_;

  // Touched only on the I/O thread, so no lock: every open client and node stream of a relay.
  std::map<std::uint64_t, contracts::ByteStream*> conns_;
  std::uint64_t connSeq_ = 0;

  // Running accept loop, traffic loop and relays; Close waits for zero.
  mutable std::mutex wgMu_;
  std::condition_variable wgDone_;
  int tasks_ = 0;

  std::unique_ptr<nfapi::HandlerTable> table_;
  // Last, so they unbind (and wait out calls in flight) before anything the handlers touch goes.
  std::vector<nfapi::EventCallback> callbacks_;
};

}  // namespace talvex::dataplane
