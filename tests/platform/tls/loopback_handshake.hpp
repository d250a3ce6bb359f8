// HandshakeOnLoopback: dials a TLS server on 127.0.0.1 and runs the platform client's handshake
// over that connection, for the linux and the Schannel tests alike. Header-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/net/tcp_stream.hpp"
#include "contracts/result.hpp"
#include "platform/tls/tls_client.hpp"
#include "support/run_coro.hpp"

namespace talvex::platform::testing {

// The handshake's result, or the dial's error. A server that may still be starting refuses the
// first connects: `dialAttempts` tries the dial that often, 100 ms apart.
inline contracts::Status HandshakeOnLoopback(std::uint16_t port, const std::string& ca_file, const std::string& name,
                                             int dialAttempts = 1) {
  contracts::Result<std::unique_ptr<TlsClient>> client = NewTlsClient(ca_file);
  if (!client) return client.error();
  return test::RunCoro([&]() -> asio::awaitable<contracts::Status> {
    const auto executor = co_await asio::this_coro::executor;
    const auto dial = [&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      return contracts::DialTcp(executor, "127.0.0.1", port, deadline);
    };
    auto tcp = co_await dial();
    for (int attempt = 1; !tcp && attempt < dialAttempts; ++attempt) {
      asio::steady_timer pause(executor, std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::use_awaitable);
      tcp = co_await dial();
    }
    if (!tcp) co_return tcp.error();
    (*tcp)->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    contracts::Status status = co_await (*client)->Handshake(**tcp, name);
    (*tcp)->Close();
    co_return status;
  });
}

}  // namespace talvex::platform::testing
