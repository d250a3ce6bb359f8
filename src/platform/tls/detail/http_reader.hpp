// HttpReader: reads one HTTP/1.1 answer from a ByteStream with bounded memory: a head of at most
// 16 KiB, chunk-size lines of at most 1 KiB, and no more of the body than the caller keeps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"

namespace talvex::platform::detail {

inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxChunkLineBytes = 1024;

struct HttpHead {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // names lower-cased, values trimmed

  // The first field of that (lower-case) name.
  std::optional<std::string> field(std::string_view name) const;
};

// How the body after a head is delimited, or the error of a head that leaves it unclear.
enum class BodyFraming { kNone, kLength, kChunked, kClose };
struct Framing {
  BodyFraming kind = BodyFraming::kClose;
  std::size_t length = 0;  // for kLength
};
contracts::Result<Framing> FramingOf(const HttpHead& head);

// Borrows `stream`, which must outlive the reader. Errors carry kHttpBadAnswer, or are the
// stream's own (kStreamTimedOut and kStreamEndOfFile included) wrapped where the answer was cut.
class HttpReader {
 public:
  explicit HttpReader(contracts::ByteStream& stream) : stream_(stream) {}

  // The next final head; 1xx answers before it are skipped.
  asio::awaitable<contracts::Result<HttpHead>> ReadHead();
  // The body after `head`, of which the first `limit` bytes are kept; reading stops there.
  asio::awaitable<contracts::Result<std::string>> ReadBody(const HttpHead& head, std::size_t limit);

 private:
  asio::awaitable<contracts::Status> fill();
  // One line without its CR LF; more than `max` bytes, or the end of the stream, fails.
  asio::awaitable<contracts::Result<std::string>> readLine(std::size_t max, std::string_view too_long);
  asio::awaitable<contracts::Status> readExactly(std::size_t count, std::string& body, std::size_t limit);
  asio::awaitable<contracts::Status> readChunked(std::string& body, std::size_t limit);
  asio::awaitable<contracts::Status> readToEnd(std::string& body, std::size_t limit);

  contracts::ByteStream& stream_;
  std::string buffer_;  // read and not yet taken; at most one read's worth beyond a line
  std::size_t taken_ = 0;
  std::size_t headBytes_ = 0;  // of the head being read, for its bound
};

// The head's parts, apart for the fuzz target: a status line and one field line.
contracts::Result<int> ParseStatusLine(std::string_view line);
contracts::Status ParseFieldLine(std::string_view line, HttpHead& head);
// The size of a chunk-size line ("1a;name=value"), or the error of a malformed one.
contracts::Result<std::size_t> ParseChunkSize(std::string_view line);

}  // namespace talvex::platform::detail
