/*
 * Reads one HTTP/1.x answer from a stream. HttpReader keeps the bytes it has received in buffer_,
 * with taken_ marking how many of them are consumed, and fill() drops that consumed prefix before
 * it reads more. ReadHead reads the status line and the field lines within kMaxHeadBytes and skips
 * interim 1xx heads. ReadBody then picks a framing with FramingOf and reads a fixed length, chunks
 * or everything up to the end of the stream, never more than `limit` bytes. ReadBody must follow
 * ReadHead on the same reader, since the start of the body may already sit in buffer_. The parse
 * functions are pure and never touch the stream.
 */
#include "platform/tls/detail/http_reader.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "contracts/format.hpp"
#include "platform/tls/detail/http_text.hpp"
#include "platform/tls/errors.hpp"

namespace talvex::platform::detail {
namespace {

using contracts::Error;
using contracts::IoResult;
using contracts::Result;
using contracts::Status;

// Each fill reads at most this many bytes into a stack array before appending them.
constexpr std::size_t kReadBytes = 4096;

Error badAnswer(std::string_view format, std::string_view text) {
  return Error(contracts::Format(format, text), kHttpBadAnswer);
}

// A token is non-empty printable ASCII without space or the listed delimiters, so "Content-Type"
// passes and "Content Type" or "Host:x" fails.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
  });
}

// Wraps a read failure that came before the head or body was complete in the truncated format.
Error cut(const Error& why) { return contracts::Errorf(kHttpTruncatedFormat, why); }

}  // namespace

std::optional<std::string> HttpHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// "HTTP/1.1 200 OK" and the bare "HTTP/1.1 200" give 200; "HTTP/1.1 2000" fails because line[12]
// is not a space, and "HTTP/1.1 099" fails as below 100.
Result<int> ParseStatusLine(std::string_view line) {
  // HTTP/1.x SSS[ reason]
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !std::isdigit(static_cast<unsigned char>(line[7])) ||
      line[8] != ' ') {
    return badAnswer(kHttpStatusLineFormat, line);
  }
  int status = 0;
  for (std::size_t i = 9; i < 12; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return badAnswer(kHttpStatusLineFormat, line);
    status = status * 10 + (line[i] - '0');
  }
  if (status < 100 || (line.size() > 12 && line[12] != ' ')) return badAnswer(kHttpStatusLineFormat, line);
  return status;
}

Status ParseFieldLine(std::string_view line, HttpHead& head) {
  const std::size_t colon = line.find(':');
  // A folded line (leading blank) is obsolete, and a name with blanks is refused as clients must.
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
    return badAnswer(kHttpHeaderLineFormat, line);
  }
  // Names are stored lowercased and values trimmed, and duplicates stay in order, so field() must
  // be asked in lowercase and returns the first one.
  head.fields.emplace_back(AsciiLower(line.substr(0, colon)), std::string(TrimBlanks(line.substr(colon + 1))));
  return Status{};
}

Result<std::size_t> ParseChunkSize(std::string_view line) {
  // A chunk extension after ';' is dropped, so "1A;x=y" gives 26; more than 15 hex digits are
  // refused before parsing.
  std::string_view size = TrimBlanks(line.substr(0, line.find(';')));
  if (size.empty() || size.size() > 15) return badAnswer(kHttpChunkFormat, line);
  std::size_t value = 0;
  const auto [end, failure] = std::from_chars(size.data(), size.data() + size.size(), value, 16);
  if (failure != std::errc() || end != size.data() + size.size()) return badAnswer(kHttpChunkFormat, line);
  return value;
}

Result<Framing> FramingOf(const HttpHead& head) {
  // 204 and 304 answers have no body whatever their fields say.
  if (head.status == 204 || head.status == 304) return Framing{BodyFraming::kNone, 0};
  // Transfer-Encoding wins over Content-Length; only chunked as the last coding is understood.
  if (std::optional<std::string> coding = head.field("transfer-encoding")) {
    const std::string codings = AsciiLower(*coding);
    // Only the coding after the last comma counts: "gzip, chunked" is chunked, while "chunked,
    // gzip" is read raw to the end. With no comma, npos + 1 is 0 and the whole value is compared.
    if (TrimBlanks(std::string_view(codings).substr(codings.rfind(',') + 1)) == "chunked") {
      return Framing{BodyFraming::kChunked, 0};
    }
    return Framing{BodyFraming::kClose, 0};
  }
  std::optional<std::size_t> length;
  // Every Content-Length must be plain decimal and agree with the others: "10" twice passes, but
  // "10" with "12", an empty value or "1 0" is refused.
  for (const auto& [key, value] : head.fields) {
    if (key != "content-length") continue;
    std::size_t parsed = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), parsed, 10);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() ||
        (length && *length != parsed)) {
      return badAnswer(kHttpLengthFormat, value);
    }
    length = parsed;
  }
  if (length) return Framing{*length == 0 ? BodyFraming::kNone : BodyFraming::kLength, *length};
  return Framing{BodyFraming::kClose, 0};
}

asio::awaitable<Status> HttpReader::fill() {
  // Erasing the consumed prefix moves every offset in buffer_ down by taken_, which is why
  // readLine rebases `searched` after a fill.
  if (taken_ > 0) {
    buffer_.erase(0, taken_);
    taken_ = 0;
  }
  std::array<std::byte, kReadBytes> chunk{};
  IoResult got = co_await stream_.ReadSome(chunk);
  if (!got.ok()) co_return std::move(*got.error);
  buffer_.append(reinterpret_cast<const char*>(chunk.data()), got.count);
  co_return Status{};
}

asio::awaitable<Result<std::string>> HttpReader::readLine(std::size_t max, std::string_view too_long) {
  // `searched` holds where the search for '\n' resumes, so bytes already scanned are not searched
  // again.
  std::size_t searched = taken_;
  for (;;) {
    const std::size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      std::size_t length = end - taken_;
      // `max` counts the '\n' and any '\r': with a max of 10, a line of 9 bytes before the newline
      // passes.
      if (length + 1 > max) co_return Error(std::string(too_long), kHttpBadAnswer);
      std::string line = buffer_.substr(taken_, length);
      taken_ = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_return line;
    }
    if (buffer_.size() - taken_ >= max) co_return Error(std::string(too_long), kHttpBadAnswer);
    // With 100 bytes buffered and taken_ 40, this is 60, which is where the old end lies once fill
    // erases those 40 bytes.
    searched = buffer_.size() - taken_;
    if (Status more = co_await fill(); !more) co_return cut(more.error());
    searched = std::min(searched, buffer_.size());
  }
}

asio::awaitable<Result<HttpHead>> HttpReader::ReadHead() {
  for (;;) {
    // The budget covers one whole head with its line ends and starts again for each interim 1xx
    // head.
    std::size_t budget = kMaxHeadBytes;
    const auto nextLine = [&]() -> asio::awaitable<Result<std::string>> {
      Result<std::string> line = co_await readLine(budget, kHttpHeadTooLong);
      // Subtracts the returned line plus one byte for its newline.
      if (line) budget -= line->size() + 1;
      co_return line;
    };
    Result<std::string> status_line = co_await nextLine();
    if (!status_line) co_return std::move(status_line).error();
    Result<int> status = ParseStatusLine(*status_line);
    if (!status) co_return std::move(status).error();
    HttpHead head;
    head.status = *status;
    for (;;) {
      Result<std::string> line = co_await nextLine();
      if (!line) co_return std::move(line).error();
      if (line->empty()) break;
      if (Status parsed = ParseFieldLine(*line, head); !parsed) co_return std::move(parsed).error();
    }
    // 101 would switch protocols, which a GET never asks for; other 1xx heads come before the answer.
    if (head.status >= 200 || head.status == 101) co_return head;
  }
}

asio::awaitable<Status> HttpReader::readExactly(std::size_t count, std::string& body, std::size_t limit) {
  // Stops quietly at `limit`: a Content-Length of 10000 with a limit of 4096 returns 4096 bytes
  // and no error, leaving the rest unread.
  while (count > 0 && body.size() < limit) {
    if (taken_ == buffer_.size()) {
      if (Status more = co_await fill(); !more) co_return cut(more.error());
    }
    // Takes the smallest of what is still owed, what is buffered and what room the limit leaves.
    const std::size_t take = std::min({count, buffer_.size() - taken_, limit - body.size()});
    body.append(buffer_, taken_, take);
    taken_ += take;
    count -= take;
  }
  co_return Status{};
}

asio::awaitable<Status> HttpReader::readChunked(std::string& body, std::size_t limit) {
  while (body.size() < limit) {
    Result<std::string> line = co_await readLine(kMaxChunkLineBytes, kHttpChunkLineTooLong);
    if (!line) co_return std::move(line).error();
    Result<std::size_t> size = ParseChunkSize(*line);
    if (!size) co_return std::move(size).error();
    if (*size == 0) co_return Status{};  // the trailer is not needed: the connection closes after
    if (Status data = co_await readExactly(*size, body, limit); !data) co_return data;
    // At the limit the read stops without looking for the line end that follows the chunk's data.
    if (body.size() >= limit) break;
    Result<std::string> end = co_await readLine(kMaxChunkLineBytes, kHttpChunkLineTooLong);
    if (!end) co_return std::move(end).error();
    // Each chunk's data must be followed by an empty line.
    if (!end->empty()) co_return badAnswer(kHttpChunkFormat, *end);
  }
  co_return Status{};
}

asio::awaitable<Status> HttpReader::readToEnd(std::string& body, std::size_t limit) {
  while (body.size() < limit) {
    if (taken_ == buffer_.size()) {
      Status more = co_await fill();
      // For close framing the end of the stream is the normal end of the body; any other failure
      // counts as truncation.
      if (!more && more.error().has(contracts::kStreamEndOfFile)) co_return Status{};
      if (!more) co_return cut(more.error());
    }
    const std::size_t take = std::min(buffer_.size() - taken_, limit - body.size());
    body.append(buffer_, taken_, take);
    taken_ += take;
  }
  co_return Status{};
}

asio::awaitable<Result<std::string>> HttpReader::ReadBody(const HttpHead& head, std::size_t limit) {
  Result<Framing> framing = FramingOf(head);
  if (!framing) co_return std::move(framing).error();
  std::string body;
  Status read;
  // kNone leaves `read` as a default Status and the body empty.
  switch (framing->kind) {
    case BodyFraming::kNone: break;
    case BodyFraming::kLength: read = co_await readExactly(framing->length, body, limit); break;
    case BodyFraming::kChunked: read = co_await readChunked(body, limit); break;
    case BodyFraming::kClose: read = co_await readToEnd(body, limit); break;
  }
  if (!read) co_return std::move(read).error();
  co_return body;
}

}  // namespace talvex::platform::detail
