// What the DNS proxy's tests put around a gateway: a scripted DNS listener for its read loop, and
// node connections that play a DNS-over-TCP server, handed out by a scripted NodeDial.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/net/byte_stream.hpp"
#include "dns_builder.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw::testing {

// The answer a server gives to `query`: QR RD RA, the query's ID and question, one A record.
inline DNSBytes answerWithA(std::span<const std::uint8_t> query, IPv4 address) {
  DNSBytes out(query.begin(), query.end());
  out[2] = 0x81;
  out[3] = 0x80;
  out[6] = 0;
  out[7] = 1;  // ANCOUNT
  out[8] = out[9] = out[10] = out[11] = 0;
  putRecord(out, kDNSTypeA, {address[0], address[1], address[2], address[3]});
  return out;
}

// An answer of `records` A records, 16 bytes each after the query's header and question.
inline DNSBytes longAnswer(std::span<const std::uint8_t> query, int records) {
  DNSBytes out = answerWithA(query, {203, 0, 113, 1});
  for (int i = 1; i < records; ++i) putRecord(out, kDNSTypeA, {203, 0, 113, static_cast<std::uint8_t>(i + 1)});
  out[6] = static_cast<std::uint8_t>(records >> 8);
  out[7] = static_cast<std::uint8_t>(records & 0xFF);
  return out;
}

// The answer's framing over TCP: two length bytes, big-endian, then the bytes.
inline DNSBytes framed(const DNSBytes& answer) {
  DNSBytes out;
  put16(out, static_cast<std::uint16_t>(answer.size()));
  out.insert(out.end(), answer.begin(), answer.end());
  return out;
}

// A node connection to a DNS-over-TCP server: takes one framed query and then reads out what
// `reply` makes of it (the framing included), then the end of the stream.
class DNSOverTCPStream final : public contracts::ByteStream {
 public:
  using Reply = std::function<DNSBytes(const DNSBytes& query)>;
  explicit DNSOverTCPStream(Reply reply) : reply_(std::move(reply)) {}

  asio::awaitable<contracts::IoResult> ReadSome(std::span<std::byte> buffer) override {
    if (closed_) co_return contracts::IoResult{0, contracts::Error("closed", contracts::kStreamCancelled)};
    if (out_.empty()) co_return contracts::IoResult{0, contracts::Error("eof", contracts::kStreamEndOfFile)};
    const std::size_t n = std::min(buffer.size(), out_.size());
    std::copy_n(reinterpret_cast<const std::byte*>(out_.data()), n, buffer.begin());
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
    co_return contracts::IoResult{n, std::nullopt};
  }
  asio::awaitable<contracts::IoResult> Write(std::span<const std::byte> data) override {
    ++writes_;
    for (const std::byte b : data) in_.push_back(std::to_integer<std::uint8_t>(b));
    if (in_.size() >= 2 && in_.size() == 2u + ((in_[0] << 8) | in_[1])) {
      out_ = reply_(DNSBytes(in_.begin() + 2, in_.end()));
    }
    co_return contracts::IoResult{data.size(), std::nullopt};
  }
  void ShutdownWrite() override {}
  void Close() override { closed_ = true; }
  void SetDeadline(Deadline) override {}

  int writes() const { return writes_; }

 private:
  Reply reply_;
  DNSBytes in_;
  DNSBytes out_;
  bool closed_ = false;
  int writes_ = 0;
};

// How a server reached through the node behaves.
enum class ServerConduct {
  kRefused,          // the node cannot reach it
  kAnswers,          // answers with the query's ID and question and an A record of its address
  kForeignID,        // answers with another ID
  kForeignQuestion,  // answers about another name
  kLength5000,       // announces 5000 bytes
  kAnswersLong,      // answers with 180 A records (2,909 bytes for "big.example")
};

// A NodeDial whose servers behave as told (kRefused when not named); records each dial's target.
class ScriptedNodeDNS {
 public:
  void set(const std::string& server, ServerConduct conduct, IPv4 address = {203, 0, 113, 7}) {
    const std::lock_guard lock(mu_);
    conduct_[server] = {conduct, address};
  }
  std::vector<std::string> dialed() const {
    const std::lock_guard lock(mu_);
    return dialed_;
  }

  NodeDial dial() {
    return [this](dataplane::NodeConfig, std::string host, int port)
               -> asio::awaitable<contracts::Result<std::unique_ptr<contracts::ByteStream>>> {
      std::pair<ServerConduct, IPv4> how{ServerConduct::kRefused, {}};
      {
        const std::lock_guard lock(mu_);
        dialed_.push_back(host + ":" + std::to_string(port));
        if (const auto it = conduct_.find(host); it != conduct_.end()) how = it->second;
      }
      if (how.first == ServerConduct::kRefused) co_return contracts::Error("连接节点失败: scripted refusal");
      const auto [conduct, address] = how;
      co_return std::unique_ptr<contracts::ByteStream>(std::make_unique<DNSOverTCPStream>(
          [conduct, address](const DNSBytes& query) -> DNSBytes {
            DNSBytes answer = answerWithA(query, address);
            if (conduct == ServerConduct::kForeignID) answer[0] ^= 0xFF;
            if (conduct == ServerConduct::kForeignQuestion) answer[13] ^= 0x20 ^ 0x01;  // another letter
            if (conduct == ServerConduct::kLength5000) return DNSBytes{0x13, 0x88, 0, 0, 0, 0};
            if (conduct == ServerConduct::kAnswersLong) return framed(longAnswer(query, 180));
            return framed(answer);
          }));
    };
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::pair<ServerConduct, IPv4>> conduct_;
  std::vector<std::string> dialed_;
};

// One scripted read: an error, or (error empty) a datagram from `from`.
struct scriptedRead {
  asio::error_code error;
  DNSBytes bytes;
  asio::ip::udp::endpoint from;
};

// A DNS listener that hands out its script, one read per call (each after a turn of the executor,
// as a socket's completion is), records every answer sent, and can hold the sends until the first
// `holdUntil` reads are done. Past the script it waits until the gateway has answered everything
// and then reports the socket's closing, which ends the loop. Drive it from one io_context thread.
class ScriptedDNSListener {
 public:
  struct Sent {
    DNSBytes answer;
    asio::ip::udp::endpoint to;
  };

  ScriptedDNSListener(std::shared_ptr<Gateway> gateway, std::vector<scriptedRead> script, std::size_t holdUntil = 0)
      : gateway_(std::move(gateway)), script_(std::move(script)), holdUntil_(holdUntil) {}

  DNSSocket socket() {
    DNSSocket ops;
    ops.receive = [this](std::span<std::uint8_t> buffer,
                         asio::ip::udp::endpoint& from) -> asio::awaitable<std::tuple<asio::error_code, std::size_t>> {
      const auto executor = co_await asio::this_coro::executor;
      co_await asio::post(executor, asio::use_awaitable);
      maxWaiting_ = std::max(maxWaiting_, gateway_->DNSWaitingForTest());
      asio::steady_timer tick(executor);
      const auto until = [&](auto done) -> asio::awaitable<void> {
        while (!done()) {
          tick.expires_after(std::chrono::milliseconds(1));
          co_await tick.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
      };
      if (calls_ == holdUntil_) {
        release();
        // What was held is answered before the next read.
        co_await until([&] { return gateway_->DNSWaitingForTest() == 0; });
      }
      if (calls_ >= script_.size()) {
        ++calls_;
        release();
        co_await until([&] { return gateway_->DNSTasksForTest() == 0 && gateway_->DNSWaitingForTest() == 0; });
        co_return std::tuple{asio::error_code(asio::error::operation_aborted), std::size_t{0}};
      }
      const scriptedRead& next = script_[calls_++];
      if (next.error) co_return std::tuple{next.error, std::size_t{0}};
      std::copy(next.bytes.begin(), next.bytes.end(), buffer.begin());
      from = next.from;
      co_return std::tuple{asio::error_code{}, next.bytes.size()};
    };
    ops.send = [this](std::span<const std::uint8_t> answer,
                      const asio::ip::udp::endpoint& to) -> asio::awaitable<asio::error_code> {
      const auto executor = co_await asio::this_coro::executor;
      if (!gate_) gate_.emplace(executor, asio::steady_timer::time_point::max());
      while (held_) co_await gate_->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      sent_.push_back(Sent{DNSBytes(answer.begin(), answer.end()), to});
      co_return asio::error_code{};
    };
    return ops;
  }

  const std::vector<Sent>& sent() const { return sent_; }
  std::size_t calls() const { return calls_; }
  // The most datagrams seen waiting for a slot at any read.
  std::size_t maxWaiting() const { return maxWaiting_; }

 private:
  void release() {
    held_ = false;
    if (gate_) gate_->cancel();
  }

  std::shared_ptr<Gateway> gateway_;
  std::vector<scriptedRead> script_;
  std::size_t holdUntil_ = 0;
  bool held_ = true;
  std::optional<asio::steady_timer> gate_;
  std::size_t calls_ = 0;
  std::size_t maxWaiting_ = 0;
  std::vector<Sent> sent_;
};

}  // namespace talvex::vmgw::testing
