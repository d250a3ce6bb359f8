/*
 * Checks the text matchers that pull VM details out of other tools' files. These cover .vmx paths
 * in an inventory's config lines and in XML path tags, a GBK encoding declaration, a VirtualBox
 * list line, and MAC text. Each test feeds a table of texts and compares what the matcher finds,
 * printing the case name on failure.
 */
#include "vm/detail/vm_patterns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvex::vm::detail {
namespace {

// The matchers return views into the tested text. Copying them into strings lets EXPECT_EQ compare
// them with the wanted values.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

// A match needs "vmlist", at least one digit, ".config" and "=" at a line start, in any case, with
// spaces or tabs allowed between the parts. The quoted value must end in ".vmx" with something
// before it and no blank before the closing quote. A quoted value may run across line breaks, and
// a vertical tab does not count as a blank.
TEST(InventoryConfigPaths, MatchesConfigLinesAtLineStartsIgnoringCase) {
  struct {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"Plain", "vmlist1.config = \"D:\\VMs\\a.vmx\"", {"D:\\VMs\\a.vmx"}},
      {"BlanksTabsAndCase", " \tVMLIST12 \t. \tCONFIG\t = \t\"C:/x/B.VMX\"", {"C:/x/B.VMX"}},
      {"EveryLine", "vmlist1.config = \"a.vmx\"\r\nvmlist2.config = \"b.vmx\"\nx\nvmlist3.config=\"c.vmx\"",
       {"a.vmx", "b.vmx", "c.vmx"}},
      {"GroupSpansLines", "vmlist1.config = \"a\nb.vmx\"", {"a\nb.vmx"}},
      {"NotAtLineStart", "x vmlist1.config = \"a.vmx\"", {}},
      {"NoDigits", "vmlist.config = \"a.vmx\"", {}},
      {"OtherKey", "vmlist1.DisplayName = \"a.vmx\"", {}},
      {"NotVmx", "vmlist1.config = \"a.vmxf\"", {}},
      {"NothingBeforeExtension", "vmlist1.config = \".vmx\"", {}},
      // The group runs to the next quote, which ends no ".vmx": only the next line matches.
      {"UnclosedQuote", "vmlist1.config = \"a.vmx\nvmlist2.config = \"b.vmx\"", {"b.vmx"}},
      {"UnclosedQuoteAtEnd", "vmlist1.config = \"a.vmx", {}},
      {"BlankBeforeClosingQuote", "vmlist1.config = \"a.vmx \"", {}},
      {"VerticalTabIsNoBlank", "\vvmlist1.config = \"a.vmx\"", {}},
      {"Empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(strings(inventoryConfigPaths(c.text)), c.want) << c.name;
}

// Either tag name opens and either closes, in any case, and they need not be the same. A leading
// blank is kept but a trailing one fails. The content must end in ".vmx", and the cases show that
// a "<" inside it ends the candidate, so only the innermost or later tag matches.
TEST(InventoryXmlPaths, MatchesPathAndVmxPathTagsIgnoringCase) {
  struct {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"Path", "<path>D:\\a.vmx</path>", {"D:\\a.vmx"}},
      {"VmxPathAnyCase", "<VMXPATH>b.VMX</vmxPath>", {"b.VMX"}},
      {"MixedTags", "<path>c.vmx</vmxPath><vmxpath>d.vmx</path>", {"c.vmx", "d.vmx"}},
      {"Several", "<r><path>a.vmx</path>\n<x/><path> b.vmx</path></r>", {"a.vmx", " b.vmx"}},
      {"BlankBeforeClosingTag", "<path>a.vmx </path>", {}},
      {"OtherTag", "<file>a.vmx</file>", {}},
      {"NotVmx", "<path>a.vmdk</path>", {}},
      {"Unclosed", "<path>a.vmx", {}},
      {"OtherClosingTag", "<path>a.vmx</file><path>b.vmx</path>", {"b.vmx"}},
      {"NestedOpen", "<path><path>a.vmx</path>", {"a.vmx"}},
      {"Empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(strings(inventoryXmlPaths(c.text)), c.want) << c.name;
}

// Only ".encoding" with exactly one blank on each side of "=" counts, in any case of key or value,
// on any line.
TEST(DeclaresGbk, FindsTheDeclarationInAnyCase) {
  struct {
    std::string text;
    bool want;
  } cases[] = {
      {".encoding = \"GBK\"", true},
      {"x\n.Encoding = \"gbk\"\n", true},
      {".encoding = \"UTF-8\"", false},
      {".encoding=\"gbk\"", false},
      {"encoding = \"gbk\"", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(declaresGbk(c.text), c.want) << c.text;
}

// The name runs from the first quote to the last quote before the blanks, so it may contain quotes
// but must not be empty. At least one space or tab must come before a non-empty braced UUID of hex
// digits and hyphens, and nothing may follow the closing brace.
TEST(VirtualBoxLine, MatchesQuotedNameBlanksAndBracedUuid) {
  struct {
    const char* name;
    std::string line;
    bool matches;
    std::string vmName;
    std::string uuid;
  } cases[] = {
      {"Plain", "\"Win10\" {0a1b-FF}", true, "Win10", "0a1b-FF"},
      {"QuotesAndBlanksInName", "\"my \"vm\"\"  \t{abc}", true, "my \"vm\"", "abc"},
      {"NameOfBlanks", "\" \" {1}", true, " ", "1"},
      {"EmptyName", "\"\" {1}", false, "", ""},
      {"NoBlank", "\"a\"{1}", false, "", ""},
      {"NoBraces", "\"a\" 1234", false, "", ""},
      {"EmptyUuid", "\"a\" {}", false, "", ""},
      {"NotHex", "\"a\" {12g4}", false, "", ""},
      {"TextAfter", "\"a\" {1} x", false, "", ""},
      {"NoOpeningQuote", "a\" {1}", false, "", ""},
      {"OneQuote", "\" {1}", false, "", ""},
      {"Empty", "", false, "", ""},
  };
  for (const auto& c : cases) {
    const std::optional<VirtualBoxLine> match = virtualBoxLine(c.line);
    ASSERT_EQ(match.has_value(), c.matches) << c.name;
    if (!match) continue;
    EXPECT_EQ(match->name, c.vmName) << c.name;
    EXPECT_EQ(match->uuid, c.uuid) << c.name;
  }
}

// Only the length of 17 and the character set of hex digits and colons are checked, so colons in
// the wrong places still pass.
TEST(IsVMXMacText, SeventeenHexDigitsAndColons) {
  struct {
    std::string text;
    bool want;
  } cases[] = {
      {"00:50:56:aB:cd:EF", true}, {"005056abcdef:::::", true}, {"00:50:56:ab:cd:e", false},
      {"00:50:56:ab:cd:efa", false}, {"00-50-56-ab-cd-ef", false}, {"00:50:56:ab:cd:eg", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isVMXMacText(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace talvex::vm::detail
