// The relay benchmark's far ends, relayed connect and process figures.
#include "dataplane_bench_support.hpp"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "dataplane/runtime_harness.hpp"  // tests/dataplane: MakeConnect

namespace talvex::bench {
namespace {

using asio::ip::tcp;
// Awaited operations hand back their error code in a tuple instead of throwing, so each coroutine
// below decides for itself whether an error ends it.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// The driver numbers connections; the relay only needs them distinct.
std::atomic<std::uint64_t> nextEndpoint{0};

asio::awaitable<void> echo(tcp::socket socket) {
  std::array<char, 4096> buffer;
  for (;;) {
    auto [readError, n] = co_await socket.async_read_some(asio::buffer(buffer), kNoThrow);
    // Bytes that arrive together with an error, such as end of stream, are still echoed before the
    // error ends the loop, because `n` is checked before `readError`.
    if (n > 0) {
      auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), kNoThrow);
      if (writeError) co_return;
    }
    if (readError) co_return;
  }
}

asio::awaitable<void> reply(tcp::socket socket) {
  std::string head;
  std::array<char, 4096> buffer;
  // The head can span several reads, so chunks are gathered until the blank line that ends it;
  // bytes read alongside an error are appended before returning.
  while (head.find("\r\n\r\n") == std::string::npos) {
    auto [readError, n] = co_await socket.async_read_some(asio::buffer(buffer), kNoThrow);
    head.append(buffer.data(), n);
    if (readError) co_return;
  }
  // The write result is ignored; the socket closes when the coroutine returns either way.
  co_await asio::async_write(socket, asio::buffer(kReply), kNoThrow);
  // Closing with the whole head read sends a FIN, not a reset: the answer arrives intact.
}

// A failed accept is skipped and the loop keeps accepting. Each connection runs as its own
// detached coroutine on the acceptor's executor.
asio::awaitable<void> serve(tcp::acceptor acceptor, asio::awaitable<void> (*handle)(tcp::socket)) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), handle(std::move(socket)), asio::detached);
  }
}

// Returns the number after the first line that starts with `field`, or 0 when no line matches. For
// "VmRSS:    12345 kB", `stoll` skips the spaces and stops at " kB", giving 12345.
std::int64_t statusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
  }
  return 0;
}

}  // namespace

std::string FirstFlight(std::uint16_t farPort) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(farPort) + "\r\nUser-Agent: relay-bench\r\n\r\n";
}

int ServeMain(std::string_view kind, std::uint16_t port) {
  asio::awaitable<void> (*handle)(tcp::socket) = nullptr;
  if (kind == "echo") handle = echo;
  if (kind == "reply") handle = reply;
  if (handle == nullptr) return 2;
  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
  acceptor.open(at.protocol());
  // Lets the port be bound again while connections from an earlier run sit in TIME_WAIT.
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(at);
  acceptor.listen(asio::socket_base::max_listen_connections);
  asio::co_spawn(io, serve(std::move(acceptor), handle), asio::detached);
  io.run();
  return 0;
}

test::PeerProcess StartServer(std::string_view kind) {
  std::vector<char> self(4096);
  // `readlink` writes no terminator, so the path is built from the returned length `n`.
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) throw std::runtime_error("readlink /proc/self/exe failed");
  return test::PeerProcess({std::string(self.data(), static_cast<std::size_t>(n)), std::string(kServeFlag),
                            std::string(kind), test::PeerProcess::kPort});
}

asio::awaitable<std::optional<tcp::socket>> ConnectRelayed(const nfapi::HandlerTable& table, std::uint32_t pid) {
  tcp::socket socket(co_await asio::this_coro::executor);
  asio::error_code error;
  // Binding to port 0 gives the socket a fresh local port before connecting, so the announced
  // connect can name that port.
  socket.open(tcp::v4(), error);
  if (!error) socket.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), error);
  if (error) co_return std::nullopt;
  const std::uint16_t localPort = socket.local_endpoint().port();
  nfapi::ConnectionRecord record =
      dataplane::test::MakeConnect(pid, localPort, {kAnnouncedIp.begin(), kAnnouncedIp.end()}, kAnnouncedPort);
  // The rewritten address is used only when the handler left this flag as it found it.
  const std::uint32_t untouched = record.filteringFlag;
  table.tcpConnectRequest(++nextEndpoint, &record);
  if (record.filteringFlag != untouched) co_return std::nullopt;  // allowed or blocked, not redirected
  const nfapi::SocketAddress& rewritten = record.remoteAddress;
  // The port is read big-endian from bytes 2 and 3 of the rewritten address: 0x1F then 0x90 gives
  // 8080. The connect always goes to loopback, whatever address the handler wrote.
  const auto relayPort = static_cast<std::uint16_t>((rewritten.bytes[2] << 8) | rewritten.bytes[3]);
  auto [connectError] =
      co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), relayPort), kNoThrow);
  if (connectError) co_return std::nullopt;
  co_return std::move(socket);
}

std::int64_t ResidentBytes() { return statusKiB("VmRSS:") * 1024; }
std::int64_t PeakResidentBytes() { return statusKiB("VmHWM:") * 1024; }

int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  // With only descriptors 0, 1 and 2 open, the listing holds ".", "..", those three and the
  // directory's own descriptor, so 6 entries give 3.
  return count - 3;  // ".", ".." and the directory's own descriptor
}

namespace {

double cpuSeconds(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces; utime and stime are the 12th and 13th fields after it.
  const std::size_t nameEnd = text.rfind(')');
  // A missing or unreadable stat file leaves `text` empty, so no ')' is found and the result is 0.
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  // The stat fields count clock ticks; for example 250 user plus 50 system ticks at 100 ticks per
  // second give 3.0 seconds.
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

double ProcessCpuSeconds(int pid) { return cpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }
double ThreadCpuSeconds(int tid) { return cpuSeconds("/proc/self/task/" + std::to_string(tid) + "/stat"); }

std::vector<int> ThreadIds() {
  std::vector<int> ids;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and ".."; every other entry is a thread ID.
    if (entry->d_name[0] != '.') ids.push_back(std::atoi(entry->d_name));
  }
  ::closedir(dir);
  return ids;
}

std::uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  // If the limits cannot be read, the result is 0.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // The `setrlimit` result is ignored, so the limit is read again and the soft limit actually in
  // force is returned.
  return limit.rlim_cur;
}

}  // namespace talvex::bench
