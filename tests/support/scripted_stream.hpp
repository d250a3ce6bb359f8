// ScriptedStream: an in-memory ByteStream for protocol tests, fed by a script instead of a peer.
//
// A test lists the bytes it expects the code under test to write and the bytes the peer answers
// with, then runs the code against the stream:
//
//   test::ScriptedStream stream;
//   stream.ExpectWrite(test::Bytes({0x05, 0x01, 0x00}))  // VER 5, one method, "no authentication"
//       .Read(test::Bytes({0x05, 0x00}));                // VER 5, chose "no authentication"
//
// Writes and reads are two independent queues.
// - Writes are matched as one byte sequence: call boundaries are free, so one expected block may
//   arrive in several Write calls and several blocks in one call. A byte that differs from the
//   script, or any byte beyond it, fails the running test (ADD_FAILURE) and the write returns an
//   error. FailWrite injects an error at a point; the bytes of the same call before that point
//   count as sent, as the ByteStream contract says. writes() keeps every call as it came, for tests
//   that care where one write ends.
// - Reads hand out the canned segments in order. One ReadSome never crosses a segment boundary, so
//   splitting a reply into several Read calls splits it for the reader at exactly those bytes;
//   SplitReadsEvery(n) additionally caps every ReadSome at n bytes. FailRead and ReadEof inject an
//   error or the end of stream at a point. Once the script is used up every read reports the end
//   of the stream.
// Nothing ever waits: every operation completes when it is awaited. Close() makes every later
// operation fail with kStreamCancelled.
//
// The stream is not thread-safe; drive it from one io_context thread (test::RunCoro does).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "contracts/error.hpp"
#include "contracts/net/byte_stream.hpp"
#include "support/bytes.hpp"

namespace talvex::test {

// A connection reset by the peer, as a transport would report it.
inline contracts::Error ResetError() { return contracts::Error("connection reset by peer"); }
// The end of the stream, as a transport would report it.
inline contracts::Error EndOfFileError() { return contracts::Error("EOF", contracts::kStreamEndOfFile); }

class ScriptedStream final : public contracts::ByteStream {
 public:
  ScriptedStream() = default;

  // Script of the writes.
  // The next bytes written must be exactly `bytes`.
  ScriptedStream& ExpectWrite(std::vector<std::byte> bytes) {
    write_script_.push_back(WriteStep{WriteStep::kExact, std::move(bytes), 0, std::nullopt});
    return *this;
  }
  // The next `count` bytes written may be anything (a random salt, ciphertext).
  ScriptedStream& ExpectAnyWrite(std::size_t count) {
    write_script_.push_back(WriteStep{WriteStep::kAny, {}, count, std::nullopt});
    return *this;
  }
  // The write that reaches this point fails with `error`; so does an empty write made here.
  ScriptedStream& FailWrite(contracts::Error error) {
    write_script_.push_back(WriteStep{WriteStep::kFail, {}, 0, std::move(error)});
    return *this;
  }
  // Bytes written after the script is used up are recorded instead of failing the test.
  ScriptedStream& AcceptWritesAfterScript() {
    accept_extra_writes_ = true;
    return *this;
  }

  // Script of the reads.
  // The peer sends `bytes`; a read never returns bytes of this segment and the next one together.
  // An empty segment adds nothing.
  ScriptedStream& Read(std::vector<std::byte> bytes) {
    if (!bytes.empty()) {
      read_script_.push_back(ReadStep{std::move(bytes), 0, std::nullopt});
    }
    return *this;
  }
  // The read that reaches this point fails with `error`.
  ScriptedStream& FailRead(contracts::Error error) {
    read_script_.push_back(ReadStep{{}, 0, std::move(error)});
    return *this;
  }
  // The peer ends the stream here.
  ScriptedStream& ReadEof() { return FailRead(EndOfFileError()); }
  // Every read returns at most `max_bytes` (at least 1); 0 lifts the cap.
  ScriptedStream& SplitReadsEvery(std::size_t max_bytes) {
    read_cap_ = max_bytes;
    return *this;
  }

  // What happened.
  // Every byte that was sent, in order.
  const std::vector<std::byte>& written() const noexcept { return written_; }
  // The bytes each Write call sent, one entry per call (a failed call keeps the bytes it sent).
  const std::vector<std::vector<std::byte>>& writes() const noexcept { return writes_; }
  // True when every scripted write step has been used (an unused FailWrite counts as unused).
  bool AllWritesDone() const noexcept { return write_script_.empty(); }
  // True when the reader has taken every scripted segment, error and end of stream.
  bool AllReadsDone() const noexcept { return read_script_.empty(); }
  std::size_t bytes_read() const noexcept { return bytes_read_; }
  bool closed() const noexcept { return closed_; }
  bool write_shut() const noexcept { return write_shut_; }
  const Deadline& deadline() const noexcept { return deadline_; }

  // ByteStream implementation.
  asio::awaitable<contracts::IoResult> ReadSome(std::span<std::byte> buffer) override {
    co_return readNow(buffer);
  }
  asio::awaitable<contracts::IoResult> Write(std::span<const std::byte> data) override {
    co_return writeNow(data);
  }
  void ShutdownWrite() override { write_shut_ = true; }
  void Close() override { closed_ = true; }
  void SetDeadline(Deadline deadline) override { deadline_ = deadline; }

 private:
  struct WriteStep {
    enum Kind { kExact, kAny, kFail };
    Kind kind;
    std::vector<std::byte> bytes;  // kExact: the expected bytes
    std::size_t any_left;          // kAny: bytes still accepted
    std::optional<contracts::Error> error;
  };
  struct ReadStep {
    std::vector<std::byte> bytes;
    std::size_t offset;  // how much of `bytes` the reader has taken
    std::optional<contracts::Error> error;
  };

  static contracts::Error closedError() {
    return contracts::Error("scripted stream closed", contracts::kStreamCancelled);
  }
  static contracts::Error unexpectedWriteError() { return contracts::Error("scripted stream: unexpected write"); }

  contracts::IoResult readNow(std::span<std::byte> buffer) {
    if (closed_) {
      return {0, closedError()};
    }
    if (buffer.empty()) {
      return {};
    }
    if (read_script_.empty()) {
      return {0, EndOfFileError()};
    }
    ReadStep& step = read_script_.front();
    if (step.error) {
      contracts::Error error = std::move(*step.error);
      read_script_.pop_front();
      return {0, std::move(error)};
    }
    std::size_t n = std::min(buffer.size(), step.bytes.size() - step.offset);
    if (read_cap_ != 0) {
      n = std::min(n, read_cap_);
    }
    std::copy_n(step.bytes.begin() + static_cast<std::ptrdiff_t>(step.offset), n, buffer.begin());
    step.offset += n;
    bytes_read_ += n;
    if (step.offset == step.bytes.size()) {
      read_script_.pop_front();
    }
    return {n, std::nullopt};
  }

  contracts::IoResult writeNow(std::span<const std::byte> data) {
    if (closed_) {
      return {0, closedError()};
    }
    std::size_t sent = 0;
    std::optional<contracts::Error> error;
    // An injected failure hits the write that reaches it with bytes still to send, or an empty
    // write; a write that ends exactly before it succeeds.
    while (!error) {
      bool front_fails = !write_script_.empty() && write_script_.front().kind == WriteStep::kFail;
      if (front_fails && (sent < data.size() || data.empty())) {
        error = std::move(write_script_.front().error);
        write_script_.pop_front();
        break;
      }
      if (sent == data.size()) {
        break;
      }
      error = matchNext(data.subspan(sent), sent);
    }
    written_.insert(written_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sent));
    writes_.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sent));
    return {sent, std::move(error)};
  }

  // Matches the front of `rest` against the front write step, adding the bytes taken to `sent`.
  std::optional<contracts::Error> matchNext(std::span<const std::byte> rest, std::size_t& sent) {
    if (write_script_.empty()) {
      if (accept_extra_writes_) {
        sent += rest.size();
        return std::nullopt;
      }
      ADD_FAILURE() << "ScriptedStream: unexpected write of " << rest.size() << " byte(s) after the script, "
                    << "after " << written_.size() + sent << " byte(s) written: " << Hex(rest);
      return unexpectedWriteError();
    }
    WriteStep& step = write_script_.front();
    if (step.kind == WriteStep::kAny) {
      std::size_t n = std::min(rest.size(), step.any_left);
      sent += n;
      step.any_left -= n;
      if (step.any_left == 0) {
        write_script_.pop_front();
      }
      return std::nullopt;
    }
    std::size_t n = std::min(rest.size(), step.bytes.size());
    auto [got, want] = std::mismatch(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n), step.bytes.begin());
    std::size_t same = static_cast<std::size_t>(got - rest.begin());
    if (same < n) {
      ADD_FAILURE() << "ScriptedStream: written byte " << written_.size() + sent + same << " differs; expected the "
                    << "rest of the scripted block " << Hex(step.bytes) << ", the write carried " << Hex(rest);
      sent += same;
      step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<std::ptrdiff_t>(same));
      return unexpectedWriteError();
    }
    sent += n;
    step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (step.bytes.empty()) {
      write_script_.pop_front();
    }
    return std::nullopt;
  }

  std::deque<WriteStep> write_script_;
  std::deque<ReadStep> read_script_;
  bool accept_extra_writes_ = false;
  std::size_t read_cap_ = 0;
  std::vector<std::byte> written_;
  std::vector<std::vector<std::byte>> writes_;
  std::size_t bytes_read_ = 0;
  bool closed_ = false;
  bool write_shut_ = false;
  Deadline deadline_;
};

}  // namespace talvex::test
