/*
 * Checks the import dialog's logic, from raw input to outcome. importPrefill decides which
 * clipboard text goes into the box. nodeFileText and readNodeFile turn file bytes into UTF-8 text
 * no larger than kImportTextLimit, and multiLineEditText gives every line end as CRLF.
 * acceptImport parses the text against the library's nodes and returns the accepted flag, the
 * nodes, a skipped count and a notice whose error list joinParseErrors limits. Files are written
 * into a TempFolder, so each run reads its own copies.
 */
#include "ui/dialogs/import_form.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "core/node_parser.hpp"
#include "support/temp_folder.hpp"

namespace talvex::ui {
namespace {

using contracts::NodeRecord;

// Lines without the pipe-separated fields, so every one fails with the format error; the index
// keeps each line different.
std::string badLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "bad line " + std::to_string(i) + "\n";
  return text;
}

// Splits at each newline. A trailing newline leaves a final empty piece, and text with no newline
// gives a single element.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(ImportPrefill, OnlyTextWithASeparatorOrAShareLinkTrimmed) {
  struct Case {
    std::optional<std::string> clipboard;
    std::string want;
  };
  const std::vector<Case> cases{
      {std::nullopt, ""},  // a clipboard without text
      {"", ""},
      {"hello world", ""},
      {"192.0.2.1:1080:u:p", ""},
      {"  \r\n192.0.2.1|1080|u|p\r\n\t", "192.0.2.1|1080|u|p"},
      {"\u3000ss://YWVz@192.0.2.1:8388 ", "ss://YWVz@192.0.2.1:8388"},
      {"a|b\nc|d\n", "a|b\nc|d"},
  };
  for (const Case& c : cases) EXPECT_EQ(importPrefill(c.clipboard), c.want) << c.clipboard.value_or("<none>");
}

// The leading pipe makes the text qualify. Exactly kImportTextLimit bytes prefill whole, and one
// byte more prefills nothing.
TEST(ImportPrefill, ClipboardOverTheLimitDoesNotPrefill) {
  std::string big(kImportTextLimit, 'a');
  big[0] = '|';
  EXPECT_EQ(importPrefill(big).size(), kImportTextLimit);
  big += 'a';
  EXPECT_EQ(importPrefill(big), "");
}

// Only one leading byte-order mark is removed, and only when all three of its bytes are present.
// Two of its bytes alone fail the UTF-8 check. Invalid UTF-8, an encoded surrogate and an overlong
// form are all refused, while a real U+FFFD and NUL bytes pass.
TEST(NodeFileText, ByteOrderMarkAndEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::string want;  // the text, or the error
  };
  const std::vector<Case> cases{
      {"empty file", "", true, ""},
      {"two bytes", "ab", true, "ab"},
      {"two bytes of a mark", "\xEF\xBB", false, "读取文件失败：文件不是 UTF-8 编码（请另存为 UTF-8）"},
      {"three bytes", "a|b", true, "a|b"},
      {"the mark alone", "\xEF\xBB\xBF", true, ""},
      {"mark and text", "\xEF\xBB\xBF" "a|1|u|p\r\n", true, "a|1|u|p\r\n"},
      {"a second mark stays", "\xEF\xBB\xBF\xEF\xBB\xBFx", true, "\xEF\xBB\xBFx"},
      {"Chinese in UTF-8", "东京|1080", true, "东京|1080"},
      {"GBK bytes", "\xB6\xAB\xBE\xA9|1080|\xD3\xC3\xBB\xA7|p", false,
       "读取文件失败：文件不是 UTF-8 编码（请另存为 UTF-8）"},
      {"one bad sequence in the middle", "a|1|u|p\n\xC3\x28\nb|1|u|p\n", false,
       "读取文件失败：文件不是 UTF-8 编码（请另存为 UTF-8）"},
      {"a surrogate", "\xED\xA0\x80", false, "读取文件失败：文件不是 UTF-8 编码（请另存为 UTF-8）"},
      {"an overlong slash", "\xC0\xAF", false, "读取文件失败：文件不是 UTF-8 编码（请另存为 UTF-8）"},
      {"a real replacement character", "\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},
      {"NULs are text", std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    auto text = nodeFileText(c.bytes);
    ASSERT_EQ(text.ok(), c.ok) << c.name;
    // Compares the text on success, and the error message otherwise, with the same want.
    EXPECT_EQ(text ? *text : text.error().message(), c.want) << c.name;
  }
}

// A plain file and one with a byte-order mark read to the same text and parse to the same single
// node. The marked file's name has non-ASCII characters and a space.
TEST(ReadNodeFile, ReadsWithinTheLimitAndRefusesLargerOrMissingFiles) {
  test::TempFolder folder("import");
  const std::string plain = folder.File("plain.txt");
  const std::string marked = folder.File("节点 bom.txt");
  test::WriteFile(plain, "192.0.2.1|1080|u|p\n");
  test::WriteFile(marked, "\xEF\xBB\xBF" "192.0.2.1|1080|u|p\n");
  auto a = readNodeFile(plain);
  auto b = readNodeFile(marked);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  std::vector<NodeRecord> fromPlain = acceptImport(*a, {}).nodes;
  std::vector<NodeRecord> fromMarked = acceptImport(*b, {}).nodes;
  ASSERT_EQ(fromPlain.size(), 1u);
  ASSERT_EQ(fromMarked.size(), 1u);
  fromPlain[0].MacAddress = fromMarked[0].MacAddress;  // each node gets a fresh one
  EXPECT_EQ(fromPlain, fromMarked);

  // A file of exactly kImportTextLimit bytes is read whole, and one byte more is refused with the
  // size message.
  const std::string limit = folder.File("limit.txt");
  test::WriteFile(limit, std::string(kImportTextLimit, 'a'));
  auto atLimit = readNodeFile(limit);
  ASSERT_TRUE(atLimit.ok());
  EXPECT_EQ(atLimit->size(), kImportTextLimit);

  const std::string big = folder.File("big.txt");
  test::WriteFile(big, std::string(kImportTextLimit + 1, 'a'));
  auto tooBig = readNodeFile(big);
  ASSERT_FALSE(tooBig.ok());
  EXPECT_EQ(tooBig.error().message(), "读取文件失败：文件超过 16 MiB");

  // A missing file's message starts with the read-failure prefix and has some cause text after it.
  auto missing = readNodeFile(folder.File("missing.txt"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message().starts_with("读取文件失败：")) << missing.error().message();
  EXPECT_GT(missing.error().message().size(), std::string_view("读取文件失败：").size());
}

// A lone LF, a lone CR and CRLF all become CRLF, so "\n\r\r\n\n\r" holds five line ends and gives
// five CRLFs. NUL bytes stay.
TEST(MultiLineEditText, EveryLineEndBecomesCrLf) {
  struct Case {
    std::string text;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"a|b", "a|b"},
                                         {"a\nb\n", "a\r\nb\r\n"},
                                         {"a\r\nb", "a\r\nb"},
                                         {"a\rb\r", "a\r\nb\r\n"},
                                         {"\n\r\r\n\n\r", "\r\n\r\n\r\n\r\n\r\n"},
                                         {std::string("a\0\nb", 4), std::string("a\0\r\nb", 5)}}) {
    EXPECT_EQ(multiLineEditText(c.text), c.want);
  }
  // After normalising, the mixed LF and lone CR ends still split into three lines, so three nodes
  // parse.
  const std::string text = "192.0.2.1|1080|u|p\n192.0.2.2|1080|u|p\r192.0.2.3|1080|u|p";
  EXPECT_EQ(acceptImport(multiLineEditText(text), {}).nodes.size(), 3u);
}

TEST(JoinParseErrors, ListsUpToTheLimitThenCountsTheRest) {
  std::vector<core::NodeParseError> errors;
  for (int i = 1; i <= 3; ++i) errors.push_back({i * 2, "主机或端口无效。", "x"});
  EXPECT_EQ(joinParseErrors(errors, 10), "第 2 行：主机或端口无效。\n第 4 行：主机或端口无效。\n第 6 行：主机或端口无效。");
  EXPECT_EQ(joinParseErrors(errors, 3), joinParseErrors(errors, 10));
  EXPECT_EQ(joinParseErrors(errors, 1), "第 2 行：主机或端口无效。\n…… 其余 2 行略");
  EXPECT_EQ(joinParseErrors(errors, 0), "…… 其余 3 行略");
  EXPECT_EQ(joinParseErrors({}, 8), "");
}

// With nothing importable the heading has its own line and eight errors are listed: 12 − 8 = 4
// left for the rest line, ten lines in all.
TEST(AcceptImport, TwelveBadLinesAndNoGoodOneStayOpenWithEight) {
  const importOutcome outcome = acceptImport(badLines(12), {});
  EXPECT_FALSE(outcome.accepted);
  EXPECT_TRUE(outcome.nodes.empty());
  EXPECT_EQ(outcome.notice.kind, noticeKind::error);
  const std::vector<std::string> lines = linesOf(outcome.notice.text);
  ASSERT_EQ(lines.size(), 10u);  // the heading's own line, eight errors, the rest
  EXPECT_EQ(lines[0], "没有可导入的节点：");
  EXPECT_EQ(lines[1], "第 1 行：格式应为 主机|端口|账号|密码[|到期时间]。");
  EXPECT_EQ(lines[8], "第 8 行：格式应为 主机|端口|账号|密码[|到期时间]。");
  EXPECT_EQ(lines[9], "…… 其余 4 行略");
}

// Once something imports, the notice is info, the first error shares the heading's line and ten
// are listed. That leaves 12 − 10 = 2 for the rest line, eleven lines in all.
TEST(AcceptImport, TwelveBadLinesAndOneGoodOneAcceptWithTen) {
  const importOutcome outcome = acceptImport(badLines(12) + "192.0.2.1|1080|u|p\n", {});
  EXPECT_TRUE(outcome.accepted);
  ASSERT_EQ(outcome.nodes.size(), 1u);
  EXPECT_EQ(outcome.nodes[0].Host, "192.0.2.1");
  EXPECT_EQ(outcome.skipped, 12);
  EXPECT_EQ(outcome.notice.kind, noticeKind::info);
  const std::vector<std::string> lines = linesOf(outcome.notice.text);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "以下行无法解析，已跳过：第 1 行：格式应为 主机|端口|账号|密码[|到期时间]。");
  EXPECT_EQ(lines[9], "第 10 行：格式应为 主机|端口|账号|密码[|到期时间]。");
  EXPECT_EQ(lines[10], "…… 其余 2 行略");
}

// The second line has five fields and still parses; when nothing is skipped the notice is empty.
TEST(AcceptImport, OnlyGoodLinesAcceptWithoutANotice) {
  const importOutcome outcome = acceptImport("192.0.2.1|1080|u|p\n192.0.2.2|8388|ss|aes-128-gcm|pw\n", {});
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.nodes.size(), 2u);
  EXPECT_EQ(outcome.skipped, 0);
  EXPECT_EQ(outcome.notice, formNotice{});
}

// Blank input, including U+3000, gives the short error with no list of lines.
TEST(AcceptImport, EmptyOrBlankTextHasNothingToImport) {
  for (const std::string& text : std::vector<std::string>{"", "\n\r\n  \n", " \t\u3000"}) {
    const importOutcome outcome = acceptImport(text, {});
    EXPECT_FALSE(outcome.accepted);
    EXPECT_EQ(outcome.notice, (formNotice{noticeKind::error, "没有可导入的节点。"}));
  }
}

TEST(AcceptImport, DuplicatesOfLibraryNodesAreSkipped) {
  NodeRecord kept = contracts::NewNodeRecord();
  kept.ID = "1";
  kept.Host = "192.0.2.1";
  kept.Port = 1080;
  kept.Username = "u";
  const std::vector<NodeRecord> library{kept};
  const importOutcome only = acceptImport("192.0.2.1|1080|U|other\n", library);
  EXPECT_FALSE(only.accepted);
  EXPECT_EQ(only.notice.text, "没有可导入的节点：\n第 1 行：节点重复。");
  const importOutcome mixed = acceptImport("192.0.2.1|1080|u|p\n192.0.2.9|1080|u|p\n192.0.2.9|1080|u|p\n", library);
  EXPECT_TRUE(mixed.accepted);
  EXPECT_EQ(mixed.nodes.size(), 1u);
  EXPECT_EQ(mixed.skipped, 2);
  EXPECT_EQ(mixed.notice.text, "以下行无法解析，已跳过：第 1 行：节点重复。\n第 3 行：节点重复。");
}

// Each i under 100000 gives a different 10.x.y.z host, and each is followed by a bad "x" line.
// That makes 100000 good nodes and 100000 skipped lines, yet the notice stays at eleven lines.
TEST(AcceptImport, BadInputStaysBounded) {
  // 100,000 lines: the toast still lists ten.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                                           std::to_string(i % 256) + "|1080|u|p\n" + "x\n";
  const importOutcome outcome = acceptImport(many, {});
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.skipped, 100000);
  EXPECT_EQ(linesOf(outcome.notice.text).size(), 11u);

  // A line of 1 MiB: refused, and the toast carries the message, not the line.
  const importOutcome longLine = acceptImport(std::string(1 << 20, 'a') + "|1080|u|p", {});
  EXPECT_FALSE(longLine.accepted);
  EXPECT_LT(longLine.notice.text.size(), 200u);

  // Lone CRs end lines; NULs are bytes of a line.
  const importOutcome loneCr = acceptImport("192.0.2.1|1080|u|p\r192.0.2.2|1080|u|p\rbad", {});
  EXPECT_EQ(loneCr.nodes.size(), 2u);
  EXPECT_EQ(loneCr.notice.text, "以下行无法解析，已跳过：第 3 行：格式应为 主机|端口|账号|密码[|到期时间]。");
  // The length of 24 is needed because the literal holds NULs, which the char-pointer constructor
  // would stop at. It covers 19 bytes for the good line and 5 for "\0\0|\0\n".
  const importOutcome nul = acceptImport(std::string("192.0.2.1|1080|u|p\n\0\0|\0\n", 24), {});
  EXPECT_EQ(nul.nodes.size(), 1u);
  EXPECT_EQ(nul.skipped, 1);
}

}  // namespace
}  // namespace talvex::ui
