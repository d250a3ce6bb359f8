// The HTTP answer reader over scripted streams: heads, each body framing, the caps and the bounds.
#include "platform/tls/detail/http_reader.hpp"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "platform/tls/errors.hpp"
#include "support/bytes.hpp"
#include "support/run_coro.hpp"
#include "support/scripted_stream.hpp"

namespace talvex::platform::detail {
namespace {

// Both results of one answer. When the head fails, body holds a placeholder error, so callers must
// look at head first to tell which step failed.
struct Read {
  contracts::Result<HttpHead> head;
  contracts::Result<std::string> body;
};

// Reads one answer, given in reads of at most `split` bytes (0: as scripted).
Read readAnswer(const std::string& answer, std::size_t limit, std::size_t split = 0, bool reset_after = false) {
  test::ScriptedStream stream;
  stream.Read(test::BytesOf(answer));
  // The reset comes after the scripted bytes, so the reader gets the whole answer before the
  // failing read, as ResetInsideBody needs.
  if (reset_after) stream.FailRead(test::ResetError());
  // Splitting tests the reader's buffering: with split 1, every status line, header line and chunk
  // size arrives one byte at a time.
  if (split > 0) stream.SplitReadsEvery(split);
  HttpReader reader(stream);
  contracts::Result<HttpHead> head = test::RunCoro(reader.ReadHead());
  // Without a head there is no framing to read a body by, so ReadBody is never started.
  if (!head) return {head, contracts::Error("no head")};
  // The limit caps the bytes returned, not the framing: with Content-Length 5 and limit 3 the body
  // is "hel", and with limit 0 it is empty.
  contracts::Result<std::string> body = test::RunCoro(reader.ReadBody(*head, limit));
  return {head, body};
}

// One successful read: the answer's bytes, the body cap, the read size (0 for unsplit), and the
// status and body expected.
struct BodyCase {
  const char* label;
  std::string answer;
  std::size_t limit;
  std::size_t split;
  int wantStatus;
  std::string wantBody;
};

class HttpReaderBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HttpReaderBody, ReadsAsFramed) {
  const BodyCase& c = GetParam();
  const Read read = readAnswer(c.answer, c.limit, c.split);
  ASSERT_TRUE(read.head.ok()) << read.head.error().message();
  EXPECT_EQ(read.head->status, c.wantStatus);
  ASSERT_TRUE(read.body.ok()) << read.body.error().message();
  EXPECT_EQ(*read.body, c.wantBody);
}

// Chunk extensions such as ";x=y" are skipped. Transfer-Encoding chunked overrides Content-Length
// 99, so only the 2-byte chunk is read. HTTP/1.0 with no length reads to the end of the stream. A
// 100 Continue head is passed over and the next head's status is reported. 204 gives an empty
// body, and bare LF line ends are accepted.
const BodyCase kBodyCases[] = {
    {"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 100, 0, 200, "hello"},
    {"ContentLengthInOneByteReads", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 100, 1, 200, "hello"},
    {"ContentLengthCutAtLimit", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 3, 0, 200, "hel"},
    {"LimitZeroReadsNothing", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, 0, 200, ""},
    {"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
     100, 0, 200, "hello world"},
    {"ChunkedInOneByteReads", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 100, 1,
     200, "hello"},
    {"ChunkedCutAtLimit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
     7, 0, 200, "hello w"},
    {"ChunkedWinsOverLength",
     "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 100, 0, 200,
     "ok"},
    {"CloseDelimited", "HTTP/1.0 200 OK\r\n\r\nuntil the end", 100, 0, 200, "until the end"},
    {"NotFoundIsAnAnswer", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 100, 0, 404, "gone"},
    {"NoContentHasNoBody", "HTTP/1.1 204 No Content\r\n\r\n", 100, 0, 204, ""},
    {"InformationalHeadSkipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 100,
     0, 200, "ok"},
    {"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 100, 0, 200, "ok"},
};

INSTANTIATE_TEST_SUITE_P(Framings, HttpReaderBody, ::testing::ValuesIn(kBodyCases),
                         [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.label; });

// One failing answer. A wantCode of 0 checks only the message, as for a reset whose code belongs
// to the stream.
struct FailureCase {
  const char* label;
  std::string answer;
  bool resetAfter;
  int wantCode;
  std::string wantMessage;  // empty: not checked
};

class HttpReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpReaderFailure, FailsWithCode) {
  const FailureCase& c = GetParam();
  // A 1 MiB cap is far above every answer here, so no case is cut short before its fault is
  // reached.
  const Read read = readAnswer(c.answer, 1 << 20, 0, c.resetAfter);
  ASSERT_FALSE(read.head.ok() && read.body.ok());
  // The first step that failed supplies the error: when the head is fine, the body's error is
  // checked.
  const contracts::Error& error = read.head.ok() ? read.body.error() : read.head.error();
  if (c.wantCode != 0) {
    EXPECT_TRUE(error.has(c.wantCode)) << error.message();
  }
  if (!c.wantMessage.empty()) {
    EXPECT_EQ(error.message(), c.wantMessage);
  }
}

// HeadOver16KiB has one 16 KiB field, which pushes the head past its cap. ChunkLineOver1KiB pads a
// size line with 1100 spaces. ChunkSizeHuge has 18 hex digits, more than 64 bits hold.
// BodyShorterThanLength has 5 of 9 promised bytes and keeps the stream's end-of-file code, as does
// a head cut mid-field.
const FailureCase kFailureCases[] = {
    {"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", false, kHttpBadAnswer, "HTTP 状态行无效: \"SSH-2.0-OpenSSH\""},
    {"HeadOver16KiB", "HTTP/1.1 200 OK\r\nX: " + std::string(16 * 1024, 'a') + "\r\n\r\n", false, kHttpBadAnswer,
     "HTTP 响应头超过 16 KiB"},
    {"FoldedField", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", false, kHttpBadAnswer, ""},
    {"TwoLengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", false, kHttpBadAnswer, ""},
    {"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, kHttpBadAnswer, ""},
    {"ChunkLineOver1KiB", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1" + std::string(1100, ' ') + "\r\n",
     false, kHttpBadAnswer, "HTTP 分块长度行超过 1 KiB"},
    {"ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, kHttpBadAnswer, ""},
    {"ChunkSizeHuge", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", false,
     kHttpBadAnswer, ""},
    {"BodyShorterThanLength", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", false, contracts::kStreamEndOfFile,
     ""},
    {"ResetInsideBody", "HTTP/1.0 200 OK\r\n\r\npart", true, 0, "HTTP 响应不完整: connection reset by peer"},
    {"EndInsideHead", "HTTP/1.1 200 OK\r\nContent-Le", false, contracts::kStreamEndOfFile, ""},
};

INSTANTIATE_TEST_SUITE_P(Malformed, HttpReaderFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// A lowercase lookup finds a field sent as "Location", and the spaces around its value are
// trimmed, giving exactly "/next".
TEST(HttpReader, FieldsAreFoundByLowerCaseNameWithValuesTrimmed) {
  const Read read = readAnswer("HTTP/1.1 302 Found\r\nLocation:   /next \r\nContent-Length: 0\r\n\r\n", 10);
  ASSERT_TRUE(read.head.ok());
  EXPECT_EQ(read.head->field("location").value_or(""), "/next");
}

}  // namespace
}  // namespace talvex::platform::detail
