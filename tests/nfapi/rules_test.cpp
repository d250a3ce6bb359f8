/*
 * Tests the packing of driver rules into 603-byte little-endian records of size kRuleRecordSize.
 * MakeRule fills one record's fields, RuleBytes gives its bytes, BuildTCPRules and
 * BuildVMProcessRules build whole blocks, and CountRules checks a block's length. The helpers
 * below read fields back out at the record offsets, so each test checks the bytes themselves
 * rather than the writer's own view of them.
 */
#include "nfapi/rules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nfapi/errors.hpp"

namespace talvex::nfapi {
namespace {

// Assembles a little-endian 32-bit value from four bytes. The top byte is cast first because a
// byte promoted to int and shifted by 24 would reach the int's sign bit for values of 0x80 and
// above.
std::uint32_t u32At(const RuleBlock& block, std::size_t offset) {
  return block[offset] | block[offset + 1] << 8 | block[offset + 2] << 16 | static_cast<std::uint32_t>(block[offset + 3]) << 24;
}

// Reads the UTF-16LE name that starts at byte 83 of the given record, stopping at the first zero
// unit or at the record's end. For record 1 that range is bytes 686 to 1205.
std::u16string nameAt(const RuleBlock& block, std::size_t record) {
  std::u16string name;
  // The bound keeps both bytes of each unit inside the record, so a field with no terminator is
  // read up to its last whole unit and no further.
  for (std::size_t at = record * kRuleRecordSize + 83; at + 1 < (record + 1) * kRuleRecordSize; at += 2) {
    const char16_t unit = static_cast<char16_t>(block[at] | block[at + 1] << 8);
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

TEST(MakeRule, WritesEachFieldLittleEndianAtItsOffset) {
  // The arguments are, in order: protocol, direction, address family, filtering flag, name and
  // process ID, as the checks below show.
  const RuleBlock bytes = RuleBytes(MakeRule(6, 2, 23, 16, "game.exe", 0x01020304));
  ASSERT_EQ(bytes.size(), 603u);
  EXPECT_EQ(u32At(bytes, 0), 6u);            // protocol
  EXPECT_EQ(u32At(bytes, 4), 0x01020304u);   // process ID
  EXPECT_EQ(bytes[8], 2);                    // direction
  EXPECT_EQ(bytes[13], 23);                  // address family, low byte
  EXPECT_EQ(bytes[14], 0);                   // address family, high byte
  // The flag sits at 79, right after the 64 zero bytes that start at 15. The name field starts 4
  // bytes later, at 83.
  EXPECT_EQ(u32At(bytes, 79), 16u);          // filtering flag
  EXPECT_EQ(nameAt(bytes, 0), u"*game.exe");
  // Ports, addresses and masks (bytes 9 to 12 and 15 to 78) stay zero.
  for (std::size_t at : {9u, 10u, 11u, 12u}) EXPECT_EQ(bytes[at], 0) << at;
  for (std::size_t at = 15; at < 79; ++at) EXPECT_EQ(bytes[at], 0) << at;
}

struct NameCase {
  const char* input;
  std::u16string stored;
};

class MakeRuleName : public ::testing::TestWithParam<NameCase> {};

// The name is trimmed of blanks, Unicode ones included, and gets a leading '*' unless it already
// has one. A blank name stays empty, with no star.
TEST_P(MakeRuleName, IsStoredAsAWildcardPattern) {
  const RuleBlock bytes = RuleBytes(MakeRule(6, 2, 0, 16, GetParam().input, 0));
  EXPECT_EQ(nameAt(bytes, 0), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeRuleName,
                         ::testing::Values(NameCase{"", u""}, NameCase{"   ", u""},
                                           NameCase{"game.exe", u"*game.exe"},
                                           NameCase{"*game.exe", u"*game.exe"},
                                           NameCase{"  vmware.exe\t", u"*vmware.exe"},
                                           NameCase{"\u3000雷电.exe\u00a0", u"*雷电.exe"}));

TEST(MakeRule, EmptyNameLeavesTheWholeNameFieldZero) {
  const RuleBlock bytes = RuleBytes(MakeRule(6, 2, 0, 16, " ", 0));
  // The name field runs from byte 83 to byte 602, which is 520 bytes or 260 units, and all of it
  // stays zero.
  for (std::size_t at = 83; at < 603; ++at) EXPECT_EQ(bytes[at], 0) << at;
}

TEST(MakeRule, CutsA300CharacterNameTo259UnitsIncludingTheStar) {
  // 260 units of room, less one for the terminator, leaves 259: the star plus 258 of the 300
  // letters. The remaining letters are dropped.
  const RuleBlock bytes = RuleBytes(MakeRule(6, 2, 0, 16, std::string(300, 'a'), 0));
  const std::u16string name = nameAt(bytes, 0);
  ASSERT_EQ(name.size(), 259u);
  EXPECT_EQ(name.front(), u'*');
  EXPECT_EQ(name.substr(1), std::u16string(258, u'a'));
  EXPECT_EQ(bytes[601], 0);  // the last unit stays zero
  EXPECT_EQ(bytes[602], 0);
}

// A single record with process ID 0 and an empty name, the same empty name that
// BuildVMProcessRules uses for its catch-all record.
TEST(BuildTCPRules, IsOneIndicatingRuleForEveryOutgoingTCPConnect) {
  const RuleBlock block = BuildTCPRules();
  ASSERT_EQ(block.size(), 603u);
  EXPECT_EQ(u32At(block, 0), 6u);
  EXPECT_EQ(u32At(block, 4), 0u);
  EXPECT_EQ(block[8], 2);
  EXPECT_EQ(u32At(block, 79), 16u);
  EXPECT_EQ(nameAt(block, 0), u"");
}

struct VMRulesCase {
  const char* name;
  std::vector<std::string> input;
  std::vector<std::u16string> names;  // one per record; {u""} is the catch-all rule
};

class BuildVMProcessRulesTest : public ::testing::TestWithParam<VMRulesCase> {};

TEST_P(BuildVMProcessRulesTest, GivesOneRulePerDistinctName) {
  const RuleBlock block = BuildVMProcessRules(GetParam().input);
  // The block holds exactly one record per expected name, and nothing more.
  ASSERT_EQ(block.size(), GetParam().names.size() * kRuleRecordSize);
  for (std::size_t i = 0; i < GetParam().names.size(); ++i) {
    EXPECT_EQ(nameAt(block, i), GetParam().names[i]) << i;
    EXPECT_EQ(u32At(block, i * kRuleRecordSize + 79), 16u) << i;
    EXPECT_EQ(block[i * kRuleRecordSize + 8], 2) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildVMProcessRulesTest,
    ::testing::Values(
        VMRulesCase{"SameNameInTwoCasesAndABlankGiveOneRule", {"vmware.exe", " ", "VMware.EXE"}, {u"*vmware.exe"}},
        VMRulesCase{"EmptyListGivesTheCatchAll", {}, {u""}},
        VMRulesCase{"OnlyBlanksGiveTheCatchAll", {"", "  "}, {u""}},
        VMRulesCase{"KeepsListOrderAndFirstSpelling",
                    {"  VBoxHeadless.exe", "vmware-vmx.exe", "vboxheadless.exe"},
                    {u"*VBoxHeadless.exe", u"*vmware-vmx.exe"}},
        VMRulesCase{"StarredNameIsNotDoubled", {"*qemu.exe"}, {u"*qemu.exe"}}),
    [](const ::testing::TestParamInfo<VMRulesCase>& info) { return std::string(info.param.name); });

struct CountCase {
  std::size_t length;
  bool ok;
  std::size_t count;
};

class CountRulesTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountRulesTest, AcceptsOnlyWholeRecords) {
  // Only the length matters, so a block of zero bytes is enough.
  const std::vector<std::uint8_t> block(GetParam().length);
  const contracts::Result<std::size_t> count = CountRules(block);
  ASSERT_EQ(count.ok(), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(*count, GetParam().count);
  } else {
    EXPECT_EQ(count.error().message(), "规则长度 " + std::to_string(GetParam().length) + " 不是 603 的整数倍");
  }
}

// Zero bytes is a valid empty block with a count of 0. Any length that is not a multiple of 603,
// even one byte over or under, fails.
INSTANTIATE_TEST_SUITE_P(Cases, CountRulesTest,
                         ::testing::Values(CountCase{0, true, 0}, CountCase{603, true, 1}, CountCase{1206, true, 2},
                                           CountCase{604, false, 0}, CountCase{602, false, 0},
                                           CountCase{1, false, 0}));

// The error message gives both the rejected length and the record size, here 604 and 603.
TEST(CountRules, Names604And603) {
  const std::vector<std::uint8_t> block(604);
  const contracts::Result<std::size_t> count = CountRules(block);
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error().message(), "规则长度 604 不是 603 的整数倍");
}

}  // namespace
}  // namespace talvex::nfapi
