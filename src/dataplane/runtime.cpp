// The process-mode relay: policy, driver handlers, listener, relays and the traffic report.
#include "dataplane/runtime.hpp"

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/format.hpp"
#include "contracts/net/accept_backoff.hpp"
#include "contracts/net/keep_alive.hpp"
#include "contracts/net/tcp_stream.hpp"
#include "contracts/scope_exit.hpp"
#include "crash/asio_guard.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "dataplane/detail/connect_decision.hpp"
#include "dataplane/detail/runtime_impl.hpp"
#include "dataplane/dialer/relay_pump.hpp"
#include "dataplane/dialer/upstream.hpp"
#include "dataplane/sniff.hpp"
#include "nfapi/noop_handlers.hpp"
#include "nfapi/rules.hpp"

namespace talvex::dataplane {
namespace {

using asio::ip::tcp;
using contracts::Error;
using contracts::ScopeExit;
using contracts::Status;

constexpr std::chrono::seconds kTrafficPeriod{1};
constexpr std::chrono::seconds kCloseWait{3};
// Probes of a quiet client connection: after 30 s, then every 30 s.
constexpr std::chrono::seconds kClientKeepAlivePeriod{30};

std::int32_t TALVEX_NF_CDECL quietThreadEntry() { return 0; }

std::string ipText(const std::vector<std::uint8_t>& ip) {
  if (ip.size() == 4) {
    return asio::ip::address_v4({ip[0], ip[1], ip[2], ip[3]}).to_string();
  }
  asio::ip::address_v6::bytes_type bytes{};
  for (std::size_t i = 0; i < bytes.size() && i < ip.size(); ++i) {
    bytes[i] = ip[i];
  }
  return asio::ip::address_v6(bytes).to_string();
}

// Keep-alive on a relayed client connection; a failure to switch it on leaves an ordinary one.
void enableKeepAlive(contracts::TcpStream& client) {
  std::ignore = contracts::EnableKeepAlive(client.socket(), kClientKeepAlivePeriod);
}

}  // namespace

RuntimeImpl::RuntimeImpl(TrafficSink traffic, HealthSink health, DriverOpener openDriver, RuntimeSeams seams)
    : traffic_(std::move(traffic)),
      health_(std::move(health)),
      openDriver_(std::move(openDriver)),
      seams_(std::move(seams)) {}

RuntimeImpl::~RuntimeImpl() { std::ignore = Close(); }

Status RuntimeImpl::closedError() const { return Error(std::string(kRuntimeClosedDuringStart)); }

void RuntimeImpl::report(bool ready, const std::string& message) {
  if (health_) {
    health_(ready, message);
  }
}

Status RuntimeImpl::fail(Error error) {
  {
    std::unique_lock lock(mu_);
    started_ = false;
  }
  report(false, error.message());
  return error;
}

contracts::Result<nfapi::HandlerTable> RuntimeImpl::buildCallbacks() {
  nfapi::HandlerTable table = nfapi::NoopHandlers();
  table.threadStart = &quietThreadEntry;
  table.threadEnd = &quietThreadEntry;
  auto connect = nfapi::NewEventCallback1(
      [this](std::uint64_t endpoint, nfapi::ConnectionRecord* record) { return tcpConnectRequest(endpoint, record); });
  if (!connect.ok()) {
    return connect.error();
  }
  auto closed = nfapi::NewEventCallback1(
      [this](std::uint64_t endpoint, nfapi::ConnectionRecord* record) { return tcpClosed(endpoint, record); });
  if (!closed.ok()) {
    return closed.error();
  }
  table.tcpConnectRequest = connect.value().entry();
  table.tcpClosed = closed.value().entry();
  callbacks_.push_back(std::move(connect).value());
  callbacks_.push_back(std::move(closed).value());
  return table;
}

// Start's own clean-up when Close landed while it ran: the driver was brought up, so its rules are
// cleared (never nf_free, see nfapi/driver.hpp) and the handle is kept for the process's life. The
// listener is closed by Start's guard.
void RuntimeImpl::abandonStart(nfapi::Driver* driver) { std::ignore = driver->SetRules({}); }

Status RuntimeImpl::Start() {
  {
    std::unique_lock lock(mu_);
    if (started_) {
      return {};
    }
    started_ = true;
    if (closed_) {
      return closedError();
    }
  }
  // Every way out but a started runtime closes the listener again; the I/O thread does not run yet
  // on any of them, so this thread may close it.
  ScopeExit closeListener([this] {
    std::error_code ignored;
    acceptor_.close(ignored);
  });
  std::error_code ec;
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  acceptor_.open(loopback.protocol(), ec);
  if (!ec) {
    acceptor_.bind(loopback, ec);
  }
  if (!ec) {
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    return fail(contracts::Errorf(kRuntimeListenFailed, Error(ec.message())));
  }
  port_ = acceptor_.local_endpoint(ec).port();
  // A retried Start keeps the first table: the driver may still hold it.
  if (!table_) {
    auto table = buildCallbacks();
    if (!table.ok()) {
      return fail(table.error());
    }
    table_ = std::make_unique<nfapi::HandlerTable>(table.value());
  }
  auto opened = openDriver_(table_.get());
  if (!opened.ok()) {
    return fail(opened.error());
  }
  std::unique_ptr<nfapi::Driver> driver = std::move(opened).value();
  if (Status ruled = driver->SetRules(nfapi::BuildTCPRules()); !ruled.ok()) {
    abandonStart(driver.get());
    {
      std::unique_lock lock(mu_);
      api_ = std::move(driver);
    }
    return fail(ruled.error());
  }
  {
    // Close marks the runtime closed under this lock, so it either sees the runtime active (and
    // stops the loops started here) or Start sees it closed and undoes its own work.
    std::unique_lock lock(mu_);
    if (closed_) {
      abandonStart(driver.get());
      api_ = std::move(driver);
      return closedError();
    }
    api_ = std::move(driver);
    active_ = true;
    {
      std::lock_guard wg(wgMu_);
      tasks_ += 2;
    }
    crash::SpawnGuarded(io_, acceptLoop(), crash::kSiteDpAcceptLoop);
    crash::SpawnGuarded(io_, trafficLoop(), crash::kSiteDpTrafficLoop);
    ioThread_ = std::thread([this] { io_.run(); });
    closeListener.Release();
  }
  report(true, std::string(kRuntimeReady));
  return {};
}

Status RuntimeImpl::Close() {
  if (stopOnce_.exchange(true)) {
    return {};
  }
  nfapi::Driver* api = nullptr;
  bool running = false;
  {
    std::unique_lock lock(mu_);
    closed_ = true;
    active_ = false;
    api = api_.get();
    running = ioThread_.joinable();
  }
  if (running) {
    asio::post(io_, [this] {
      std::error_code ignored;
      acceptor_.close(ignored);
      acceptPause_.cancel();
      trafficTick_.cancel();
      closeActiveConns();
    });
  }
  redirects_.Clear();
  Status result;
  if (api != nullptr) {
    std::lock_guard rules(ruleMu_);
    result = api->SetRules({});
  }
  {
    std::unique_lock wg(wgMu_);
    wgDone_.wait_for(wg, kCloseWait, [this] { return tasks_ == 0; });
  }
  if (running) {
    io_.stop();
    ioThread_.join();
  }
  // After the I/O thread, so the sink is never called from two threads at once and the final
  // bytes of the relays just closed are in.
  flushTraffic();
  report(false, std::string(kRuntimeStopped));
  return result;
}

void RuntimeImpl::UpdatePolicy(std::span<const contracts::AssignmentSnapshot> assignments,
                           std::span<const contracts::NodeRecord> nodes, std::span<const std::int32_t> blockedPids,
                           bool remoteDNS) {
  std::map<std::string, NodeConfig> byID;
  for (const contracts::NodeRecord& record : nodes) {
    NodeConfig config = NodeConfigFromRecord(record).first;
    if (config.Host.empty() || config.Port <= 0) {
      continue;
    }
    byID[config.ID] = std::move(config);
  }
  std::map<std::int32_t, NodeConfig> policy;
  for (const contracts::AssignmentSnapshot& assignment : assignments) {
    const std::int32_t pid = assignment.Process.ProcessID;
    if (pid <= 0 || policy.contains(pid)) {
      continue;
    }
    if (auto node = byID.find(assignment.NodeID); node != byID.end()) {
      policy.emplace(pid, node->second);
    }
  }
  std::set<std::int32_t> blocked;
  for (std::int32_t pid : blockedPids) {
    if (pid > 0) {
      blocked.insert(pid);
    }
  }
  {
    std::unique_lock lock(mu_);
    policy_ = policy;
    blocked_ = blocked;
    remote_ = remoteDNS;
  }
  std::lock_guard lock(counterMu_);
  std::erase_if(counters_, [&](const auto& entry) {
    return !policy.contains(entry.first) && !blocked.contains(entry.first);
  });
}

Status RuntimeImpl::SetRules(std::span<const std::string> processNames) {
  std::lock_guard rules(ruleMu_);
  nfapi::Driver* api = nullptr;
  {
    std::shared_lock lock(mu_);
    api = api_.get();
  }
  if (api == nullptr || !active_) {
    return Error(std::string(kRuntimeRulesNotReady));
  }
  const nfapi::RuleBlock block =
      processNames.empty() ? nfapi::BuildTCPRules() : nfapi::BuildVMProcessRules(processNames);
  if (Status set = api->SetRules(block); !set.ok()) {
    return contracts::Errorf(kRuntimeSetRulesFailed, set.error());
  }
  return {};
}

std::int32_t RuntimeImpl::tcpConnectRequest(std::uint64_t endpoint, nfapi::ConnectionRecord* record) noexcept {
  try {
    if (!active_ || record == nullptr) {
      return 0;
    }
    const auto pid = static_cast<std::int32_t>(record->processId);
    bool inPolicy = false;
    bool blocked = false;
    {
      std::shared_lock lock(mu_);
      inPolicy = policy_.contains(pid);
      blocked = blocked_.contains(pid);
    }
    ConnectVerdict verdict = decideConnect(*record, inPolicy, blocked);
    switch (verdict.action) {
      case ConnectAction::kAllow:
        record->filteringFlag = nfapi::kConnectionAllow;
        return 0;
      case ConnectAction::kBlock:
        record->filteringFlag = nfapi::kConnectionBlock;
        return 0;
      case ConnectAction::kRedirect:
        break;
    }
    SocketTarget& target = verdict.target;
    const std::uint16_t localPort = socketPort(record->localAddress);
    redirects_.Register(localPort, RedirectRecord{endpoint, pid, std::move(target.ip), target.port});
    writeLoopbackSockaddr(record->remoteAddress, port_.load());
  } catch (...) {
    // The driver's thread must never unwind; the connect goes on as the record stands.
  }
  return 0;
}

std::int32_t RuntimeImpl::tcpClosed(std::uint64_t endpoint, nfapi::ConnectionRecord*) noexcept {
  try {
    redirects_.RemoveEndpoint(endpoint);
  } catch (...) {
    // As above: nothing may reach the driver's thread.
  }
  return 0;
}

// A named member coroutine, so `this` is what keeps it alive: the runtime outlives its I/O thread.
asio::awaitable<void> RuntimeImpl::acceptLoop() {
  // The task ends on every way out, so that Close's wait sees it go.
  ScopeExit ended([this] { taskEnded(); });
  contracts::AcceptBackoff backoff;
  while (active_) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!active_ || ec == asio::error::operation_aborted) {
        break;
      }
      acceptPause_.expires_after(backoff.Failed());
      co_await acceptPause_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    backoff.Reset();
    std::error_code peerError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    std::optional<RedirectRecord> record;
    if (!peerError) {
      record = redirects_.Take(peer.port());
    }
    if (!record) {
      socket.close(peerError);
      continue;
    }
    taskStarted();
    crash::SpawnGuarded(io_, relay(std::move(socket), std::move(*record)), crash::kSiteDpRelay);
  }
}

asio::awaitable<void> RuntimeImpl::relay(tcp::socket socket, RedirectRecord record) {
  // The task ends on every way out, a failure inside the relay included, so that Close's wait sees
  // it go; last, after the streams below are closed and freed.
  ScopeExit ended([this] { taskEnded(); });
  auto client = std::make_unique<contracts::TcpStream>(std::move(socket));
  std::optional<NodeConfig> node;
  bool remote = false;
  {
    std::shared_lock lock(mu_);
    if (auto found = policy_.find(record.pid); found != policy_.end()) {
      node = found->second;
    }
    remote = remote_;
  }
  if (!active_ || !node) {
    if (active_) {
      noteError(record.pid, std::string(kRuntimeAssignmentGone));
    }
    client->Close();
    co_return;
  }
  const std::shared_ptr<ProcessCounter> count = counter(record.pid);
  enableKeepAlive(*client);
  const std::uint64_t clientNo = ++connSeq_;
  conns_[clientNo] = client.get();
  // Each listed stream is closed and unlisted on every way out, before it is freed, so that
  // closeActiveConns never reaches a stream that is gone.
  ScopeExit dropClient([this, clientNo, &client] {
    client->Close();
    conns_.erase(clientNo);
  });
  std::string host = ipText(record.ip);
  int port = record.port;
  std::vector<std::byte> pending;
  if (remote) {
    if (seams_.beforeSniff) {
      seams_.beforeSniff();
    }
    // The sniff's answer depends on the first flight alone, so the node is dialled as soon as more
    // bytes could not change it, rather than after the whole wait.
    pending = co_await peekFirstFlight(*client, kSniffPeekLimit, firstFlightComplete);
    if (SniffResult sniffed = sniffDomain(pending, port); !sniffed.Host.empty()) {
      host = std::move(sniffed.Host);
      port = sniffed.Port;
    }
  }
  auto dialed = co_await DialNode(*node, host, port);
  if (!dialed.ok()) {
    noteError(record.pid, dialed.error().message());
    co_return;
  }
  std::unique_ptr<contracts::ByteStream> upstream = std::move(dialed).value();
  const std::uint64_t nodeNo = ++connSeq_;
  conns_[nodeNo] = upstream.get();
  ScopeExit dropUpstream([this, nodeNo, &upstream] {
    upstream->Close();
    conns_.erase(nodeNo);
  });
  count->established = true;
  upstream->SetDeadline(std::nullopt);
  contracts::IoResult first = co_await upstream->Write(pending);
  count->sent.fetch_add(static_cast<std::int64_t>(first.count), std::memory_order_relaxed);
  if (first.ok() && active_) {
    co_await relayBothWays(*client, *upstream, count->sent, count->received);
  }
}

asio::awaitable<void> RuntimeImpl::trafficLoop() {
  ScopeExit ended([this] { taskEnded(); });
  while (active_) {
    trafficTick_.expires_after(kTrafficPeriod);
    co_await trafficTick_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (!active_) {
      break;
    }
    flushTraffic();
  }
}

void RuntimeImpl::flushTraffic() {
  if (!traffic_) {
    return;
  }
  struct Line {
    std::int32_t pid;
    std::int64_t sent;
    std::int64_t received;
    bool established;
    std::string lastError;
  };
  std::vector<Line> lines;
  {
    std::lock_guard lock(counterMu_);
    for (const auto& [pid, c] : counters_) {
      lines.push_back(Line{pid, c->sent.load(), c->received.load(), c->established.load(), c->LastError()});
    }
  }
  for (const Line& line : lines) {
    traffic_(line.pid, line.sent, line.received, line.established, line.lastError);
  }
}

std::shared_ptr<ProcessCounter> RuntimeImpl::counter(std::int32_t pid) {
  std::lock_guard lock(counterMu_);
  std::shared_ptr<ProcessCounter>& slot = counters_[pid];
  if (!slot) {
    slot = std::make_shared<ProcessCounter>();
  }
  return slot;
}

void RuntimeImpl::noteError(std::int32_t pid, std::string text) { counter(pid)->NoteError(std::move(text)); }

void RuntimeImpl::closeActiveConns() {
  std::map<std::uint64_t, contracts::ByteStream*> open;
  open.swap(conns_);
  for (const auto& [number, stream] : open) {
    stream->Close();
  }
}

int RuntimeImpl::runningTasks() const {
  std::lock_guard lock(wgMu_);
  return tasks_;
}

void RuntimeImpl::taskStarted() {
  std::lock_guard lock(wgMu_);
  ++tasks_;
}

void RuntimeImpl::taskEnded() {
  std::lock_guard lock(wgMu_);
  if (--tasks_ == 0) {
    wgDone_.notify_all();
  }
}

// ---- The face: every call goes to the implementation ----

Runtime::Runtime(TrafficSink traffic, HealthSink health, DriverOpener openDriver)
    : impl_(std::make_unique<RuntimeImpl>(std::move(traffic), std::move(health), std::move(openDriver))) {}

Runtime::Runtime(std::unique_ptr<RuntimeImpl> impl) : impl_(std::move(impl)) {}

Runtime::~Runtime() = default;

Status Runtime::Start() { return impl_->Start(); }

Status Runtime::Close() { return impl_->Close(); }

void Runtime::UpdatePolicy(std::span<const contracts::AssignmentSnapshot> assignments,
                           std::span<const contracts::NodeRecord> nodes, std::span<const std::int32_t> blockedPids,
                           bool remoteDNS) {
  impl_->UpdatePolicy(assignments, nodes, blockedPids, remoteDNS);
}

Status Runtime::SetRules(std::span<const std::string> processNames) { return impl_->SetRules(processNames); }

std::int32_t Runtime::tcpConnectRequest(std::uint64_t endpoint, nfapi::ConnectionRecord* record) noexcept {
  return impl_->tcpConnectRequest(endpoint, record);
}

std::int32_t Runtime::tcpClosed(std::uint64_t endpoint, nfapi::ConnectionRecord* record) noexcept {
  return impl_->tcpClosed(endpoint, record);
}

std::uint16_t Runtime::port() const noexcept { return impl_->port(); }

int Runtime::runningTasks() const { return impl_->runningTasks(); }

}  // namespace talvex::dataplane
