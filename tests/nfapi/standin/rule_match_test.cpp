#include "nfapi/standin/rule_match.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nfapi/rules.hpp"

namespace talvex::nfapi::standin {
namespace {

// A pattern, an image path and whether the two are expected to match.
struct ImageCase {
  std::u16string pattern;
  std::u16string image;
  bool matches;
};

class ImageMatchesTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageMatchesTest, MatchesWildcardsIgnoringCase) {
  EXPECT_EQ(ImageMatches(GetParam().pattern, GetParam().image), GetParam().matches);
}

// The rows show that the pattern must cover the whole path: "*game.exe" accepts any path that ends
// in game.exe but not "game.exe.bak", a pattern without a leading "*" rejects a path with a folder
// before the name, and "?" stands for exactly one character.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageMatchesTest,
    ::testing::Values(ImageCase{u"*game.exe", u"C:\\Games\\Game.EXE", true},
                      ImageCase{u"*game.exe", u"game.exe", true},
                      ImageCase{u"*game.exe", u"C:\\Games\\mygame.exe", true},
                      ImageCase{u"*game.exe", u"C:\\Games\\game.exe.bak", false},
                      ImageCase{u"*game.exe", u"C:\\Games\\other.exe", false},
                      ImageCase{u"*雷电.exe", u"D:\\模拟器\\雷电.EXE", true},
                      ImageCase{u"*g?me.exe", u"x\\gAme.exe", true},
                      ImageCase{u"*", u"anything", true},
                      ImageCase{u"game.exe", u"C:\\game.exe", false}));

// Builds an outgoing connection with every other field zero. The family goes into the first two
// bytes of remoteAddress and the port into the next two, high byte first, so port 443 (0x01BB) is
// stored as 0x01 then 0xBB.
ConnectionRecord connect(std::uint32_t pid, std::uint16_t family, std::uint16_t remotePort) {
  ConnectionRecord record;
  // Zeroing first makes padding and every unset field compare as zero.
  std::memset(&record, 0, sizeof record);
  record.processId = pid;
  record.direction = kDirectionOutgoing;
  record.addressFamily = family;
  std::memcpy(record.remoteAddress.bytes, &family, 2);
  record.remoteAddress.bytes[2] = static_cast<std::uint8_t>(remotePort >> 8);
  record.remoteAddress.bytes[3] = static_cast<std::uint8_t>(remotePort);
  return record;
}

// Sizes the vector to block.size() / kRuleRecordSize records and then copies the whole block over
// them, so the block must be a whole number of records.
std::vector<RuleRecord> recordsOf(const RuleBlock& block) {
  std::vector<RuleRecord> rules(block.size() / kRuleRecordSize);
  std::memcpy(rules.data(), block.data(), block.size());
  return rules;
}

// The catch-all TCP rule must fit any process ID, any image and both address families.
TEST(FirstMatch, CatchAllRuleCoversEveryProcess) {
  const std::vector<RuleRecord> rules = recordsOf(BuildTCPRules());
  EXPECT_NE(FirstMatch(rules, connect(42, kFamilyInet, 443), u"C:\\any.exe"), nullptr);
  EXPECT_NE(FirstMatch(rules, connect(7, kFamilyInet6, 80), u"x.exe"), nullptr);
}

// The rules come back in the order the names were given, so each image must hit its own record,
// matched regardless of case, and an unlisted image must hit none.
TEST(FirstMatch, ProcessRulesCoverOnlyTheirImages) {
  const std::vector<std::string> names = {"vmware-vmx.exe", "VBoxHeadless.exe"};
  const std::vector<RuleRecord> rules = recordsOf(BuildVMProcessRules(names));
  EXPECT_EQ(FirstMatch(rules, connect(1, kFamilyInet, 443), u"C:\\VMware\\VMWARE-VMX.EXE"), &rules[0]);
  EXPECT_EQ(FirstMatch(rules, connect(1, kFamilyInet, 443), u"C:\\VBox\\vboxheadless.exe"), &rules[1]);
  EXPECT_EQ(FirstMatch(rules, connect(1, kFamilyInet, 443), u"C:\\Games\\game.exe"), nullptr);
}

// A field left zero in the rule matches anything, and a non-zero field must equal the
// connection's. Here the remote port starts at zero and accepts port 80 until it is set to 443.
TEST(RuleMatches, NonZeroFieldsMustFit) {
  RuleRecord rule = MakeRule(kProtocolTCP, kDirectionOutgoing, kFamilyInet, 16, "", 42);
  EXPECT_TRUE(RuleMatches(rule, connect(42, kFamilyInet, 80), u"a.exe"));
  EXPECT_FALSE(RuleMatches(rule, connect(43, kFamilyInet, 80), u"a.exe"));      // process ID
  EXPECT_FALSE(RuleMatches(rule, connect(42, kFamilyInet6, 80), u"a.exe"));     // family
  rule.remotePort = 443;
  EXPECT_FALSE(RuleMatches(rule, connect(42, kFamilyInet, 80), u"a.exe"));      // remote port
  EXPECT_TRUE(RuleMatches(rule, connect(42, kFamilyInet, 443), u"a.exe"));
  rule.protocol = 17;
  // With the protocol changed to 17, the rule no longer fits these connections.
  EXPECT_FALSE(RuleMatches(rule, connect(42, kFamilyInet, 443), u"a.exe"));     // UDP rule
}

TEST(RuleProcessName, ReadsTheStoredPattern) {
  // The name "game.exe" is read back as "*game.exe", and a 300-character name is cut to 259
  // characters.
  EXPECT_EQ(RuleProcessName(MakeRule(6, 2, 0, 16, "game.exe", 0)), u"*game.exe");
  EXPECT_EQ(RuleProcessName(MakeRule(6, 2, 0, 16, std::string(300, 'b'), 0)).size(), 259u);
}

}  // namespace
}  // namespace talvex::nfapi::standin
