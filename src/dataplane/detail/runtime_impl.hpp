// RuntimeImpl: the relay behind dataplane::Runtime (runtime.hpp states the threads, locks and
// lifetime it keeps). Included by the package's own sources and tests only: its callers see the
// Runtime, never the I/O context, the handler table or the relay's coroutines.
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

#include "contracts/net/byte_stream.hpp"
#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "dataplane/detail/process_counter.hpp"
#include "dataplane/detail/redirect_table.hpp"
#include "dataplane/dialer/node_config.hpp"
#include "dataplane/runtime.hpp"
#include "nfapi/driver.hpp"
#include "nfapi/event_callback.hpp"

namespace talvex::dataplane {

// Points where the package's tests reach into a relay; all empty in the program.
struct RuntimeSeams {
  // Called on the I/O thread as a relay's sniff step begins (remote DNS only); may throw, which
  // fails that relay the way any failure inside it would.
  std::function<void()> beforeSniff;
};

class RuntimeImpl {
 public:
  RuntimeImpl(TrafficSink traffic, HealthSink health, DriverOpener openDriver, RuntimeSeams seams = {});
  ~RuntimeImpl();
  RuntimeImpl(const RuntimeImpl&) = delete;
  RuntimeImpl& operator=(const RuntimeImpl&) = delete;

  // As Runtime's members of the same names.
  contracts::Status Start();
  contracts::Status Close();
  void UpdatePolicy(std::span<const contracts::AssignmentSnapshot> assignments,
                    std::span<const contracts::NodeRecord> nodes, std::span<const std::int32_t> blockedPids,
                    bool remoteDNS);
  contracts::Status SetRules(std::span<const std::string> processNames);
  std::int32_t tcpConnectRequest(std::uint64_t endpoint, nfapi::ConnectionRecord* record) noexcept;
  std::int32_t tcpClosed(std::uint64_t endpoint, nfapi::ConnectionRecord* record) noexcept;
  std::uint16_t port() const noexcept { return port_.load(); }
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

  // What the tasks' scope guards touch, declared before io_ so that it outlives the coroutine
  // frames io_ destroys with itself: a task dropped unfinished still unlists its streams and ends.
  // Touched only on the I/O thread, so no lock: every open client and node stream of a relay.
  std::map<std::uint64_t, contracts::ByteStream*> conns_;
  std::uint64_t connSeq_ = 0;
  // Running accept loop, traffic loop and relays; Close waits for zero.
  mutable std::mutex wgMu_;
  std::condition_variable wgDone_;
  int tasks_ = 0;

  // Declared before the rest, so destroyed after it: coroutine frames it still holds reference members.
  asio::io_context io_;
  std::thread ioThread_;
  TrafficSink traffic_;
  HealthSink health_;
  DriverOpener openDriver_;
  RuntimeSeams seams_;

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

  std::unique_ptr<nfapi::HandlerTable> table_;
  // Last, so they unbind (and wait out calls in flight) before anything the handlers touch goes.
  std::vector<nfapi::EventCallback> callbacks_;
};

}  // namespace talvex::dataplane
