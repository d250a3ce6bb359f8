// The relay's accept loop over a scripted acceptor: only the listener's closing (or the run's stop)
// ends it; every other accept failure pauses and the loop accepts again.
#include <chrono>
#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "support/run_coro.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;

// One scripted accept: an error, or (error empty) a connected loopback socket.
struct scriptedAccept {
  asio::error_code error;
};

class ScriptedAcceptor {
 public:
  explicit ScriptedAcceptor(std::vector<scriptedAccept> script) : script_(std::move(script)) {}

  RelayAccept accept() {
    return [this]() -> asio::awaitable<std::tuple<asio::error_code, asio::ip::tcp::socket>> {
      const auto executor = co_await asio::this_coro::executor;
      asio::ip::tcp::socket served(executor);
      // Past the script: the listener's closing, so a loop that fails to end is not spun forever.
      const asio::error_code next = calls_ < script_.size() ? script_[calls_].error : asio::error::operation_aborted;
      ++calls_;
      if (next) co_return std::tuple{next, std::move(served)};
      asio::ip::tcp::acceptor listener(executor, {asio::ip::address_v4::loopback(), 0});
      clients_.emplace_back(clientsIO_).connect(listener.local_endpoint());
      served = listener.accept();
      co_return std::tuple{asio::error_code{}, std::move(served)};
    };
  }
  std::size_t calls() const { return calls_; }

 private:
  std::vector<scriptedAccept> script_;
  std::size_t calls_ = 0;
  // The guests' ends, held until the test ends: on a context of their own, since the loop's goes
  // with RunCoro.
  asio::io_context clientsIO_;
  std::vector<asio::ip::tcp::socket> clients_;
};

struct AcceptCase {
  const char* name;
  std::vector<scriptedAccept> script;  // then the listener's closing
  std::size_t accepted;                // connections served
  std::chrono::milliseconds leastPause;
};

class RelayAcceptLoop : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(RelayAcceptLoop, EndsOnlyWhenTheListenerClosesAndPausesAfterOtherFailures) {
  const AcceptCase& c = GetParam();
  const std::shared_ptr<Gateway> gateway = Gateway::New();
  ScriptedAcceptor acceptor(c.script);
  const auto before = std::chrono::steady_clock::now();
  test::RunCoro(Gateway::acceptLoop(gateway, acceptor.accept()), 10s);
  EXPECT_GE(std::chrono::steady_clock::now() - before, c.leastPause);
  EXPECT_EQ(acceptor.calls(), c.script.size() + 1) << "the loop ended before the listener closed";
  EXPECT_EQ(gateway->diag.tcpAccepted.load(), static_cast<std::int64_t>(c.accepted));
  // No run has started: no NAT table, so every connection is a miss, closed at once.
  EXPECT_EQ(gateway->diag.tcpNatMiss.load(), static_cast<std::int64_t>(c.accepted));
  EXPECT_EQ(gateway->RelayTasksForTest(), 0);
}

const asio::error_code kNoDescriptors = asio::error::no_descriptors;
const asio::error_code kNoBuffers = asio::error::no_buffer_space;
const asio::error_code kAborted = asio::error::connection_aborted;

INSTANTIATE_TEST_SUITE_P(
    Scripts, RelayAcceptLoop,
    ::testing::Values(AcceptCase{"ClosedAtOnce", {}, 0, 0ms},
                      // A failure after each connection: its pause lets the connection's task run before the
                      // loop ends and the test's io_context with it.
                      AcceptCase{"OneConnection", {{}, {kNoBuffers}}, 1, 5ms},
                      // 5 + 10 + 20 ms over a run of three failures.
                      AcceptCase{"DescriptorsExhausted", {{kNoDescriptors}, {kNoDescriptors}, {kNoBuffers}}, 0, 35ms},
                      // A success ends the run: 5 + 10, then 5 again, and 5.
                      AcceptCase{"FailuresAroundAConnection",
                                 {{kNoDescriptors}, {kAborted}, {}, {kNoBuffers}, {}, {kNoBuffers}},
                                 2,
                                 25ms}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return std::string(info.param.name); });

TEST(RelayAcceptLoopStop, AFiredStopEndsTheLoopAtItsNextAccept) {
  const std::shared_ptr<Gateway> gateway = Gateway::New();
  gateway->FireStopForTest();
  ScriptedAcceptor acceptor({{}, {}});
  test::RunCoro(Gateway::acceptLoop(gateway, acceptor.accept()), 10s);
  EXPECT_EQ(acceptor.calls(), 1u);
  EXPECT_EQ(gateway->diag.tcpAccepted.load(), 0);
}

}  // namespace
}  // namespace talvex::vmgw
