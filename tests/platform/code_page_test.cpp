/*
 * Checks CodePageToUtf8 with one parameterized case per input: a string when the bytes decode in
 * the given code page, and nullopt when they do not or the code page is unknown.
 */
#include "platform/code_page.hpp"

#include <gtest/gtest.h>

namespace talvex::platform {
namespace {

struct CodePageCase {
  const char* name;
  std::uint32_t codePage;
  std::string bytes;
  // nullopt marks input that the conversion must refuse rather than decode loosely.
  std::optional<std::string> text;
};

class CodePageToUtf8Test : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageToUtf8Test, DecodesOrRefuses) {
  // Comparing optionals checks presence and content at once, so an unexpected success or an
  // unexpected refusal both fail.
  EXPECT_EQ(CodePageToUtf8(GetParam().codePage, GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageToUtf8Test,
    ::testing::Values(
        CodePageCase{"GbkFolderName", kCodePageGbk, "D:\\\xD0\xE9\xC4\xE2\xBB\xFA\\a.vmx", "D:\\虚拟机\\a.vmx"},
        CodePageCase{"AsciiIsItself", kCodePageGbk, "plain", "plain"},
        CodePageCase{"Empty", kCodePageGbk, "", ""},
        // A lead byte with no trail byte is no GBK character.
        CodePageCase{"CutCharacter", kCodePageGbk, "a\xD6", std::nullopt},
        CodePageCase{"OemBoxDrawing", 437, "\xC9\xCD\xBB", "╔═╗"},
        CodePageCase{"UnknownCodePage", 4242, "x", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace talvex::platform
