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

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "contracts/models.hpp"
#include "contracts/result.hpp"

namespace talvex::nfapi {
// The driver's side (nfapi/driver.hpp, nfapi/driver_records.hpp): named here, never used, so that
// the runtime's callers do not take in the driver's records with it.
class Driver;
struct ConnectionRecord;
struct HandlerTable;
}  // namespace talvex::nfapi

namespace talvex::dataplane {

// The relay itself, kept in the package (dataplane/detail/runtime_impl.hpp).
class RuntimeImpl;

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
  // Over an implementation made inside the package, as its own tests make one with test seams.
  // `impl` must not be null.
  explicit Runtime(std::unique_ptr<RuntimeImpl> impl);
  // Closes the runtime (see Close) and frees it with every relay that Close stopped waiting for.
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
  std::uint16_t port() const noexcept;
  // For diagnostics and tests: the tasks running now, the accept loop, the traffic loop and one per
  // relay (so 2 while running with no connection, 0 before Start and after Close). A task that
  // Close stopped waiting for stays counted; it is dropped unfinished with the runtime.
  int runningTasks() const;

 private:
  std::unique_ptr<RuntimeImpl> impl_;
};

}  // namespace talvex::dataplane
