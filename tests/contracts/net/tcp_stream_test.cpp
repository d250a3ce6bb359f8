/*
 * Exercises TcpStream and DialTcp over real loopback sockets, each test running its body as a
 * coroutine through RunCoro. connectPair dials an acceptor bound to an ephemeral port with DialTcp
 * and accepts the other end, so a test drives the client through the TcpStream interface and the
 * server through plain Asio calls. The stream tests pin the error codes and messages for end of
 * file, deadlines and Close, and show that a deadline set with SetDeadline governs every later
 * read and write until it is cleared with nullopt. The DialTcp tests pass a HostLookup to stand
 * for lookups that fail, hang, answer late or must not be asked at all.
 */
#include "contracts/net/tcp_stream.hpp"

#include <memory>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "support/bytes.hpp"
#include "support/free_port.hpp"
#include "support/no_throw.hpp"
#include "support/run_coro.hpp"

namespace talvex::contracts {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using test::BytesOf;
using test::TextOf;

using test::kNoThrow;

// A connected pair on loopback: `client` dialled with DialTcp, `server` the accepted socket.
struct Pair {
  // Held through a unique_ptr because that is how DialTcp hands back the stream it connected.
  std::unique_ptr<TcpStream> client;
  // The accepted end is used with raw Asio calls, so what the client sent or received is checked
  // without going through TcpStream.
  tcp::socket server;
};

// Port 0 lets the system pick a free port, read back through local_endpoint. The dial can finish
// before accept is awaited because the kernel queues the connection in the listen backlog.
asio::awaitable<Pair> connectPair() {
  auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // The deadline five seconds ahead only bounds a dial that hangs; on loopback it never comes
  // near.
  auto dialled = co_await DialTcp(executor, "127.0.0.1", acceptor.local_endpoint().port(), Clock::now() + 5s);
  EXPECT_TRUE(dialled.ok()) << dialled.error().message();
  tcp::socket server = co_await acceptor.async_accept(asio::use_awaitable);
  // The acceptor is destroyed on return, but closing it leaves the already accepted socket open.
  co_return Pair{std::move(*dialled), std::move(server)};
}

// Waits with kNoThrow, so a cancelled wait comes back as a value instead of throwing out of the
// caller.
asio::awaitable<void> sleepFor(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(kNoThrow);
}

// Write reports the bytes it sent (5 for "hello"). ReadSome may fill fewer than the 16 bytes
// offered, so only the first read.count bytes are compared.
TEST(TcpStream, MovesBytesBothWays) {
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    const std::vector<std::byte> hello = BytesOf("hello");
    IoResult wrote = co_await pair.client->Write(hello);
    EXPECT_TRUE(wrote.ok());
    EXPECT_EQ(wrote.count, 5u);
    std::vector<std::byte> got(5);
    co_await asio::async_read(pair.server, asio::buffer(got.data(), got.size()), asio::use_awaitable);
    EXPECT_EQ(TextOf(got), "hello");

    co_await asio::async_write(pair.server, asio::buffer("world", 5), asio::use_awaitable);
    std::vector<std::byte> buffer(16);
    IoResult read = co_await pair.client->ReadSome(buffer);
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(TextOf(std::span(buffer).first(read.count)), "world");
  });
}

// An empty buffer completes at once with success and a count of 0, even though the server never
// sends anything to wake the read.
TEST(TcpStream, EmptyReadReturnsAtOnce) {
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    IoResult read = co_await pair.client->ReadSome({});
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.count, 0u);
  });
}

// After the peer closes, the read fails with the message "EOF" and kStreamEndOfFile instead of
// succeeding with zero bytes.
TEST(TcpStream, PeerCloseReadsAsEndOfFile) {
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    pair.server.close();
    std::vector<std::byte> buffer(16);
    IoResult read = co_await pair.client->ReadSome(buffer);
    EXPECT_FALSE(read.ok());
    // The error is only present on failure, so the test stops here instead of dereferencing it.
    if (read.ok()) co_return;
    EXPECT_EQ(read.error->message(), "EOF");
    EXPECT_EQ(read.error->code(), kStreamEndOfFile);
  });
}

// The peer's bytes and its end come while the reads wait, the order in which Asio's reactor once
// left the read after the end pending for good.
TEST(TcpStream, EveryReadAfterTheEndReportsItAtOnce) {
  // The peer sleeps before writing and again before shutting down, so both the data and the end
  // arrive while a ReadSome is already waiting.
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    auto peer = [](tcp::socket& server) -> asio::awaitable<void> {
      co_await sleepFor(5ms);
      co_await asio::async_write(server, asio::buffer("hello", 5), asio::use_awaitable);
      co_await sleepFor(5ms);
      server.shutdown(tcp::socket::shutdown_send);
    };
    // Detached, so the peer runs alongside the reads on the same executor.
    asio::co_spawn(co_await asio::this_coro::executor, peer(pair.server), asio::detached);
    // The two-second deadline bounds a read that would otherwise stay pending forever, turning a
    // hang into a timeout failure.
    pair.client->SetDeadline(Clock::now() + 2s);
    std::vector<std::byte> buffer(16);
    std::string got;
    std::vector<int> ends;
    // Stops after three end reports, or after six reads so that a stream which never ends cannot
    // loop without bound.
    for (int read = 0; read < 6 && ends.size() < 3; ++read) {
      IoResult result = co_await pair.client->ReadSome(buffer);
      // Bytes are appended even when the read fails, so data delivered together with an error
      // still reaches `got`.
      got += TextOf(std::span(buffer).first(result.count));
      if (!result.ok()) ends.push_back(result.error->code());
    }
    EXPECT_EQ(got, "hello");
    // Three ends in a row: once the end is seen, each later read reports kStreamEndOfFile at once
    // rather than waiting.
    EXPECT_EQ(ends, (std::vector<int>{kStreamEndOfFile, kStreamEndOfFile, kStreamEndOfFile}));
  });
}

// ShutdownWrite only half-closes the connection. The server reads eof, yet the client can still
// receive the "late" bytes sent afterwards.
TEST(TcpStream, ShutdownWriteEndsTheStreamForThePeerOnly) {
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    pair.client->ShutdownWrite();
    std::vector<std::byte> got(4);
    auto [error, n] = co_await pair.server.async_read_some(asio::buffer(got.data(), got.size()), kNoThrow);
    EXPECT_EQ(error, asio::error::eof);
    co_await asio::async_write(pair.server, asio::buffer("late", 4), asio::use_awaitable);
    IoResult read = co_await pair.client->ReadSome(got);
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(TextOf(std::span(got).first(read.count)), "late");
  });
}

// With no data coming, a 50 ms deadline ends the read with "i/o timeout". The 5 s upper bound only
// catches a deadline that never fires.
TEST(TcpStream, DeadlineEndsAPendingReadWithTimedOut) {
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    const auto start = Clock::now();
    pair.client->SetDeadline(start + 50ms);
    std::vector<std::byte> buffer(16);
    IoResult read = co_await pair.client->ReadSome(buffer);
    EXPECT_FALSE(read.ok());
    if (read.ok()) co_return;
    EXPECT_EQ(read.error->message(), "i/o timeout");
    EXPECT_EQ(read.error->code(), kStreamTimedOut);
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_LT(Clock::now() - start, 5s);
  });
}

// A deadline already past fails new reads and writes at once with kStreamTimedOut, and the write
// reports 0 bytes sent. Setting nullopt removes the deadline, so the next read succeeds.
TEST(TcpStream, PassedDeadlineFailsNewOperationsUntilCleared) {
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    pair.client->SetDeadline(Clock::now() - 1s);
    std::vector<std::byte> buffer(16);
    IoResult read = co_await pair.client->ReadSome(buffer);
    IoResult wrote = co_await pair.client->Write(BytesOf("x"));
    EXPECT_EQ(read.error->code(), kStreamTimedOut);
    EXPECT_EQ(wrote.error->code(), kStreamTimedOut);
    EXPECT_EQ(wrote.count, 0u);

    pair.client->SetDeadline(std::nullopt);
    co_await asio::async_write(pair.server, asio::buffer("ok", 2), asio::use_awaitable);
    IoResult again = co_await pair.client->ReadSome(buffer);
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(TextOf(std::span(buffer).first(again.count)), "ok");
  });
}

// The second SetDeadline replaces the first. Data arrives at about 150 ms, long after the
// discarded 30 ms deadline, and the read still gets its 4 bytes.
TEST(TcpStream, MovedDeadlineDoesNotFireAtTheOldTime) {
  test::RunCoro([]() -> asio::awaitable<void> {
    using asio::experimental::awaitable_operators::operator&&;
    Pair pair = co_await connectPair();
    pair.client->SetDeadline(Clock::now() + 30ms);
    pair.client->SetDeadline(Clock::now() + 10s);
    std::vector<std::byte> buffer(16);
    IoResult read;
    auto reader = [&]() -> asio::awaitable<void> { read = co_await pair.client->ReadSome(buffer); };
    auto late_writer = [&]() -> asio::awaitable<void> {
      co_await sleepFor(150ms);
      co_await asio::async_write(pair.server, asio::buffer("late", 4), asio::use_awaitable);
    };
    // operator&& runs both coroutines at once and resumes only when both have finished.
    co_await (reader() && late_writer());
    EXPECT_TRUE(read.ok()) << read.error->message();
    EXPECT_EQ(read.count, 4u);
  });
}

// A Close while a read is pending ends that read with kStreamCancelled, and a Write after Close
// reports the same code. Calling Close twice must not fail.
TEST(TcpStream, CloseEndsAPendingReadWithCancelled) {
  test::RunCoro([]() -> asio::awaitable<void> {
    using asio::experimental::awaitable_operators::operator&&;
    Pair pair = co_await connectPair();
    std::vector<std::byte> buffer(16);
    IoResult read;
    auto reader = [&]() -> asio::awaitable<void> { read = co_await pair.client->ReadSome(buffer); };
    auto closer = [&]() -> asio::awaitable<void> {
      co_await sleepFor(20ms);
      pair.client->Close();
      pair.client->Close();  // a second Close is harmless
    };
    co_await (reader() && closer());
    EXPECT_FALSE(read.ok());
    if (read.ok()) co_return;
    EXPECT_EQ(read.error->code(), kStreamCancelled);
    IoResult after = co_await pair.client->Write(BytesOf("x"));
    EXPECT_EQ(after.error->code(), kStreamCancelled);
  });
}

// The message is "dial tcp host:port: " followed by the cause, so the caller can see which target
// refused.
TEST(DialTcp, RefusedConnectionNamesTheTarget) {
  test::RunCoro([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    const std::uint16_t port = test::FreeLoopbackPort();  // nothing listens there
    auto dialled = co_await DialTcp(executor, "127.0.0.1", port, Clock::now() + 5s);
    EXPECT_FALSE(dialled.ok());
    if (dialled.ok()) co_return;
    EXPECT_EQ(dialled.error().message(), "dial tcp 127.0.0.1:" + std::to_string(port) + ": connection refused");
  });
}

// A deadline already past at the call ends the dial with "i/o timeout" and kStreamTimedOut, even
// though a listener is waiting on the port.
TEST(DialTcp, PassedDeadlineTimesOutWithoutConnecting) {
  test::RunCoro([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto dialled = co_await DialTcp(executor, "127.0.0.1", acceptor.local_endpoint().port(), Clock::now() - 1ms);
    EXPECT_FALSE(dialled.ok());
    if (dialled.ok()) co_return;
    EXPECT_EQ(dialled.error().message(),
              "dial tcp 127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + ": i/o timeout");
    EXPECT_EQ(dialled.error().code(), kStreamTimedOut);
  });
}

// Reads TCP_NODELAY back from the dialled socket, so the stream does not wait to merge small
// writes.
TEST(DialTcp, SetsNoDelay) {
  test::RunCoro([]() -> asio::awaitable<void> {
    Pair pair = co_await connectPair();
    tcp::no_delay option;
    pair.client->socket().get_option(option);
    EXPECT_TRUE(option.value());
  });
}

// A lookup that never answers, as a getaddrinfo stuck on a silent name server looks to the dial:
// its wait is not cancelled by anyone (Asio 1.22's resolver cannot be), so only the io_context's
// end destroys it.
asio::awaitable<LookupAnswer> neverAnswers(std::string, std::string) {
  // A timer set to time_point::max never expires, so the co_return below is never reached while
  // the dial waits.
  asio::steady_timer forever(co_await asio::this_coro::executor, Clock::time_point::max());
  co_await forever.async_wait(kNoThrow);
  co_return LookupAnswer{asio::error::host_not_found, {}};
}

// DialTcp has to stop waiting on the lookup at the 200 ms deadline and report a timeout naming the
// target, not wait for an answer that never comes.
TEST(DialTcp, LookupThatNeverAnswersTimesOutAtTheDeadline) {
  test::RunCoro([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    const Clock::time_point start = Clock::now();
    auto dialled = co_await DialTcp(executor, "silent.invalid", 1080, start + 200ms, neverAnswers);
    const Clock::duration took = Clock::now() - start;
    EXPECT_FALSE(dialled.ok());
    if (dialled.ok()) co_return;
    EXPECT_EQ(dialled.error().message(), "dial tcp silent.invalid:1080: i/o timeout");
    EXPECT_EQ(dialled.error().code(), kStreamTimedOut);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
  });
}

// This test uses its own io_context run for 2 s, so the 300 ms lookup finishes after the 50 ms
// dial has timed out. looked_up shows the answer did come, and the non-blocking accept shows no
// connection was made to the answered address.
TEST(DialTcp, LookupAnsweringAfterTheDeadlineIsDroppedUnused) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const tcp::endpoint listening = acceptor.local_endpoint();
  auto looked_up = std::make_shared<bool>(false);
  // Answers with the listening address once the dial has given up; it owns what it touches.
  HostLookup late = [listening, looked_up](std::string, std::string) -> asio::awaitable<LookupAnswer> {
    asio::steady_timer wait(co_await asio::this_coro::executor, 300ms);
    co_await wait.async_wait(kNoThrow);
    *looked_up = true;
    co_return LookupAnswer{{}, {listening}};
  };
  // The optional tells "the dial never returned" apart from "the dial failed".
  std::optional<Result<std::unique_ptr<TcpStream>>> dialled;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        dialled.emplace(co_await DialTcp(io.get_executor(), "late.invalid", listening.port(), Clock::now() + 50ms,
                                         late));
      },
      asio::detached);
  io.run_for(2s);  // past the late answer: the detached lookup finishes after the dial has returned
  ASSERT_TRUE(dialled.has_value());
  ASSERT_FALSE(dialled->ok());
  EXPECT_EQ(dialled->error().code(), kStreamTimedOut);
  EXPECT_TRUE(*looked_up);
  // Non-blocking, so accept reports would_block instead of hanging when no connection is queued.
  acceptor.non_blocking(true);
  asio::error_code error;
  tcp::socket accepted = acceptor.accept(error);
  EXPECT_EQ(error, asio::error::would_block) << "the late answer was not dialled";
}

// A lookup failure reads "no such host" after the target and carries code 0, unlike the timeout
// cases, which carry kStreamTimedOut.
TEST(DialTcp, LookupFailureNamesTheTarget) {
  test::RunCoro([]() -> asio::awaitable<void> {
    HostLookup unknown = [](std::string, std::string) -> asio::awaitable<LookupAnswer> {
      co_return LookupAnswer{asio::error::host_not_found, {}};
    };
    auto dialled = co_await DialTcp(co_await asio::this_coro::executor, "unknown.invalid", 443, Clock::now() + 5s,
                                    unknown);
    EXPECT_FALSE(dialled.ok());
    if (dialled.ok()) co_return;
    EXPECT_EQ(dialled.error().message(), "dial tcp unknown.invalid:443: no such host");
    EXPECT_EQ(dialled.error().code(), 0);
  });
}

// The lookup is asked for the host text and the port in decimal as the service, and DialTcp
// connects to the endpoint it answers.
TEST(DialTcp, ConnectsToWhatTheLookupAnswers) {
  test::RunCoro([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const tcp::endpoint listening = acceptor.local_endpoint();
    std::string asked;
    HostLookup fixed = [listening, &asked](std::string host, std::string service) -> asio::awaitable<LookupAnswer> {
      asked = host + " " + service;
      co_return LookupAnswer{{}, {listening}};
    };
    auto dialled = co_await DialTcp(executor, "node.invalid", listening.port(), Clock::now() + 5s, fixed);
    EXPECT_TRUE(dialled.ok()) << dialled.error().message();
    EXPECT_EQ(asked, "node.invalid " + std::to_string(listening.port()));
    tcp::socket server = co_await acceptor.async_accept(asio::use_awaitable);
    EXPECT_TRUE(server.is_open());
  });
}

// A literal IPv4 address is dialled directly. A lookup call would record a test failure through
// ADD_FAILURE.
TEST(DialTcp, AnAddressIsDialledWithoutALookup) {
  test::RunCoro([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    HostLookup unused = [](std::string, std::string) -> asio::awaitable<LookupAnswer> {
      ADD_FAILURE() << "an address was looked up";
      co_return LookupAnswer{asio::error::host_not_found, {}};
    };
    auto dialled = co_await DialTcp(executor, "127.0.0.1", acceptor.local_endpoint().port(), Clock::now() + 5s, unused);
    EXPECT_TRUE(dialled.ok()) << dialled.error().message();
    tcp::socket server = co_await acceptor.async_accept(asio::use_awaitable);
    EXPECT_TRUE(server.is_open());
  });
}

}  // namespace
}  // namespace talvex::contracts
