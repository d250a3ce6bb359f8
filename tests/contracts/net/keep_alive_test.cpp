// Keep-alive timing on linux: the seam's socket options read back.
#include "contracts/net/keep_alive.hpp"

#include <chrono>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "support/keep_alive_readback.hpp"

// Outside namespace contracts: the fixture bears the name of the function under test.
namespace talvex {
namespace {

using asio::ip::tcp;

using test::KeepAliveOptions;

class EnableKeepAlive : public ::testing::TestWithParam<int> {};

TEST_P(EnableKeepAlive, PeriodReadsBackAsIdleTimeAndInterval) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket socket(io);
  socket.connect(acceptor.local_endpoint());

  ASSERT_TRUE(contracts::EnableKeepAlive(socket, std::chrono::seconds(GetParam())).ok());

  const KeepAliveOptions options = test::ReadKeepAlive(socket.native_handle());
  EXPECT_EQ(options.on, 1);
  EXPECT_EQ(options.idle, GetParam());
  EXPECT_EQ(options.interval, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Periods, EnableKeepAlive, ::testing::Values(15, 30));

TEST(EnableKeepAliveFailure, NamesTheRefusingCall) {
  asio::io_context io;
  tcp::socket unopened(io);
  contracts::Status status = contracts::EnableKeepAlive(unopened, std::chrono::seconds(30));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message().rfind("setsockopt SO_KEEPALIVE: ", 0), 0u) << status.error().message();
}

}  // namespace
}  // namespace talvex
