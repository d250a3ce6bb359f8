// ScriptedEnvironment: a Prober::Environment without a network. Each dial and each TLS check takes
// the next scripted outcome, and a fake steady clock moves forward by the time each dial is
// scripted to take, so connect times (and the latency grade) are exact.
//
//   ScriptedEnvironment env;
//   env.DialTakes(999ms).ConnectsTo(SocksNodeAccepting());  // the node answers the SOCKS5 steps
//   env.TlsSucceeds();
//   Prober prober(settings, env.Environment());
//
// A dial or TLS check beyond the script fails the test. Drive it from one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/error.hpp"
#include "contracts/net/byte_stream.hpp"
#include "probe/prober.hpp"
#include "support/scripted_stream.hpp"

namespace talvex::probe::testing {

// The peer's part of a SOCKS5 exchange that succeeds without authentication: method choice, then a
// CONNECT reply bound to 0.0.0.0:0. What the client writes is accepted as it comes.
inline std::unique_ptr<test::ScriptedStream> SocksNodeAccepting() {
  auto stream = std::make_unique<test::ScriptedStream>();
  stream->AcceptWritesAfterScript()
      .Read(test::Bytes({0x05, 0x00}))                                      // VER 5, no authentication
      .Read(test::Bytes({0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x00}));  // VER, REP ok, RSV, IPv4 0.0.0.0:0
  return stream;
}

// A SOCKS5 node that asks for a password and refuses it.
inline std::unique_ptr<test::ScriptedStream> SocksNodeRefusingPassword() {
  auto stream = std::make_unique<test::ScriptedStream>();
  stream->AcceptWritesAfterScript()
      .Read(test::Bytes({0x05, 0x02}))   // VER 5, chose user name and password
      .Read(test::Bytes({0x01, 0x01}));  // VER 1, STATUS 1: refused
  return stream;
}

// A Shadowsocks node: takes the salt and the sealed target header, answers nothing.
inline std::unique_ptr<test::ScriptedStream> SsNodeAccepting() {
  auto stream = std::make_unique<test::ScriptedStream>();
  stream->AcceptWritesAfterScript();
  return stream;
}

// A stream the test keeps, lent to the prober, which destroys only this forwarder.
class BorrowedStream final : public contracts::ByteStream {
 public:
  explicit BorrowedStream(contracts::ByteStream& inner) : inner_(inner) {}

  // ByteStream implementation.
  asio::awaitable<contracts::IoResult> ReadSome(std::span<std::byte> buffer) override { return inner_.ReadSome(buffer); }
  asio::awaitable<contracts::IoResult> Write(std::span<const std::byte> data) override { return inner_.Write(data); }
  void ShutdownWrite() override { inner_.ShutdownWrite(); }
  void Close() override { inner_.Close(); }
  void SetDeadline(Deadline deadline) override { inner_.SetDeadline(deadline); }

 private:
  contracts::ByteStream& inner_;
};

inline contracts::Error TimeoutError() { return contracts::Error("dial tcp: i/o timeout", contracts::kStreamTimedOut); }
inline contracts::Error RefusedError() { return contracts::Error("dial tcp: connection refused"); }

class ScriptedEnvironment {
 public:
  struct Dialed {
    std::string host;
    std::uint16_t port;
  };

  // The next dial takes `duration` on the fake clock (0 unless said).
  ScriptedEnvironment& DialTakes(std::chrono::milliseconds duration) {
    next_duration_ = duration;
    return *this;
  }
  ScriptedEnvironment& ConnectsTo(std::unique_ptr<contracts::ByteStream> stream) {
    dials_.push_back(DialStep{take(), std::move(stream), std::nullopt});
    return *this;
  }
  ScriptedEnvironment& DialFails(contracts::Error error) {
    dials_.push_back(DialStep{take(), nullptr, std::move(error)});
    return *this;
  }
  ScriptedEnvironment& TlsSucceeds() {
    tls_.push_back(contracts::Status{});
    return *this;
  }
  ScriptedEnvironment& TlsFails(contracts::Error error) {
    tls_.push_back(contracts::Status(std::move(error)));
    return *this;
  }

  const std::vector<Dialed>& dialed() const noexcept { return dialed_; }
  const std::vector<std::string>& tls_names() const noexcept { return tls_names_; }
  bool AllUsed() const noexcept { return dials_.empty() && tls_.empty(); }

  // Borrows this object, which must outlive the prober.
  Prober::Environment Environment() {
    Prober::Environment env;
    env.Dial = [this](std::string host, std::uint16_t port, contracts::ByteStream::Deadline) {
      return dial(std::move(host), port);
    };
    env.Tls = [this](contracts::ByteStream&, std::string name) { return tls(std::move(name)); };
    env.Region = [](std::string) -> asio::awaitable<std::string> { co_return std::string("测试地区"); };
    env.Clock = [this] { return now_; };
    env.Now = [] { return contracts::Time{1'700'000'000'000'000'000, 0}; };
    return env;
  }

 private:
  struct DialStep {
    std::chrono::milliseconds duration;
    std::unique_ptr<contracts::ByteStream> stream;
    std::optional<contracts::Error> error;
  };

  std::chrono::milliseconds take() {
    const std::chrono::milliseconds d = next_duration_;
    next_duration_ = std::chrono::milliseconds(0);
    return d;
  }

  asio::awaitable<contracts::Result<Prober::Environment::Stream>> dial(std::string host, std::uint16_t port) {
    dialed_.push_back(Dialed{host, port});
    if (dials_.empty()) {
      ADD_FAILURE() << "unscripted dial of " << host << ":" << port;
      co_return contracts::Error("unscripted dial");
    }
    DialStep step = std::move(dials_.front());
    dials_.pop_front();
    now_ += step.duration;
    if (step.error) co_return std::move(*step.error);
    co_return std::move(step.stream);
  }

  asio::awaitable<contracts::Status> tls(std::string name) {
    tls_names_.push_back(name);
    if (tls_.empty()) {
      ADD_FAILURE() << "unscripted TLS check of " << name;
      co_return contracts::Error("unscripted TLS check");
    }
    contracts::Status outcome = std::move(tls_.front());
    tls_.pop_front();
    co_return outcome;
  }

  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::chrono::milliseconds next_duration_{0};
  std::deque<DialStep> dials_;
  std::deque<contracts::Status> tls_;
  std::vector<Dialed> dialed_;
  std::vector<std::string> tls_names_;
};

}  // namespace talvex::probe::testing
