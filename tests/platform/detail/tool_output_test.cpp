/*
 * Checks the pieces a child-process runner uses to keep its output and report failures.
 * ToolOutputCollector keeps appended bytes up to a fixed cap and counts what it drops.
 * ToolOutputText turns the kept bytes into UTF-8: valid UTF-8 passes through and other bytes are
 * decoded from the given OEM code page. When the output was truncated, a character the cap cut in
 * two is dropped. The error builders are checked for their codes, Chinese messages, details and
 * causes.
 */
#include "platform/detail/tool_output.hpp"

#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace talvex::platform::detail {
namespace {

TEST(ToolOutputCollector, KeepsUpToTheCapAndCountsTheRest) {
  ToolOutputCollector output(10);
  output.Append("12345");
  output.Append("67890abc");
  output.Append("def");
  EXPECT_EQ(output.bytes(), "1234567890");
  EXPECT_TRUE(output.truncated());
  // With a cap of 10, "12345" fits, then 5 of "67890abc" fit; its last 3 and all 3 of "def" are
  // dropped, so 3 + 3 = 6.
  EXPECT_EQ(output.dropped(), 6u);
}

TEST(ToolOutputCollector, IsNotTruncatedAtExactlyTheCap) {
  ToolOutputCollector output(4);
  output.Append("abcd");
  EXPECT_FALSE(output.truncated());
  // Take is called on an rvalue, so the collector is consumed as it hands over the kept bytes.
  EXPECT_EQ(std::move(output).Take(), "abcd");
}

struct TextCase {
  const char* name;
  std::string bytes;
  bool truncated;
  std::uint32_t codePage;
  std::string text;
};

class ToolOutputTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ToolOutputTextTest, GivesUtf8) {
  EXPECT_EQ(ToolOutputText(GetParam().bytes, GetParam().truncated, GetParam().codePage), GetParam().text);
}

// The two "ab\xE5\xB7" cases differ only in truncated. With it set, the partial UTF-8 sequence at
// the end is dropped; without it, all four bytes are read through code page 437.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolOutputTextTest,
    ::testing::Values(
        TextCase{"Utf8StaysAsItIs", "已停止\r\n", false, 437, "已停止\r\n"},
        TextCase{"NulBytesStay", std::string("a\0b\0", 4), false, 437, std::string("a\0b\0", 4)},
        // "Ok" and a box corner in code page 437; C9 alone is no UTF-8.
        TextCase{"OemBytesAreDecoded", "Ok \xC9", false, 437, "Ok ╔"},
        TextCase{"GbkOemPage", "\xD2\xD1\xCD\xA3\xD6\xB9", false, 936, "已停止"},
        // A cut through the last character drops it instead of reading everything as code page 437.
        TextCase{"CutCharacterAtTheCapIsDropped", "ab\xE5\xB7", true, 437, "ab"},
        TextCase{"CutCharacterWithoutCapIsOem", "ab\xE5\xB7", false, 437, "abσ╖"},
        // An unknown code page leaves U+FFFD for every byte that is no UTF-8.
        TextCase{"UnknownCodePageReplaces", "a\xFF", false, 4242, "a\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(ToolErrors, CarryTheirCodesAndTexts) {
  const contracts::Error exit = ToolExitError(3);
  EXPECT_EQ(exit.message(), "退出码 3");
  EXPECT_EQ(exit.code(), kToolExitStatus);
  EXPECT_EQ(exit.detail(), 3);

  const contracts::Error timeout = ToolTimeoutError(std::chrono::milliseconds(8000));
  EXPECT_EQ(timeout.message(), "运行超时（8000 毫秒），已结束");
  EXPECT_EQ(timeout.code(), kToolTimedOut);

  const contracts::Error start = ToolStartError("vmrun.exe", 2);
  EXPECT_EQ(start.code(), kToolStartFailed);
  // Only the prefix of the message is fixed; the error number 2 is kept as the cause's detail, not
  // the top error's.
  EXPECT_EQ(start.message().rfind("无法启动 vmrun.exe: ", 0), 0u) << start.message();
  ASSERT_NE(start.cause(), nullptr);
  EXPECT_EQ(start.cause()->detail(), 2);
}

}  // namespace
}  // namespace talvex::platform::detail
