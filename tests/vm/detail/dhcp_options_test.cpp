// The gateway options of vmnetdhcp.conf's subnet blocks: reading and setting them.
#include "vm/detail/dhcp_options.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace talvex::vm::detail {
namespace {

constexpr const char* kHead = "subnet 192.168.170.0 netmask 255.255.255.0 {\n";

// dhcpOptionValue looks for a line whose first non-blank word is a lower-case "option", followed
// by the name compared character by character. So ".", "+" and brackets match only themselves, and
// a longer name is passed over. The value runs from after the blanks to the next ";", which may be
// on a later line. It is trimmed and taken from the first matching line. A line with nothing
// before ";", or with no ";" after it, gives no value.
TEST(DhcpOptionValue, MatchesTheNameLiterallyAtALineStart) {
  const struct {
    const char* name;
    std::string_view body;
    std::string_view option;
    std::optional<std::string> want;
  } cases[] = {
      {"Trimmed", "\n  option routers   192.168.170.2 ;\n", "routers", "192.168.170.2"},
      {"Tabs", "\n\toption\trouters\t1.2.3.4;\n", "routers", "1.2.3.4"},
      {"FirstOfTwo", "\noption routers 1.1.1.1;\noption routers 2.2.2.2;\n", "routers", "1.1.1.1"},
      {"ListKept", "\noption domain-name-servers 1.1.1.1, 2.2.2.2;\n", "domain-name-servers", "1.1.1.1, 2.2.2.2"},
      {"Commented", "\n# option routers 1.1.1.1;\n", "routers", std::nullopt},
      {"NotAtLineStart", "\nx option routers 1.1.1.1;\n", "routers", std::nullopt},
      {"LongerName", "\noption routers2 1.1.1.1;\n", "routers", std::nullopt},
      {"PrefixOfAnother", "\noption domain-name \"x\";\n", "domain-name-servers", std::nullopt},
      {"NoValue", "\noption routers;\n", "routers", std::nullopt},
      {"OneBlankOnly", "\noption routers ;\n", "routers", std::nullopt},
      {"BlanksOnly", "\noption routers   ;\n", "routers", ""},
      {"NoSemicolon", "\noption routers 1.1.1.1\n", "routers", std::nullopt},
      {"ValueAcrossLines", "\noption routers 1.1.1.1\n  ;\n", "routers", "1.1.1.1"},
      {"DotIsNoWildcard", "\noption aXb 1.1.1.1;\n", "a.b", std::nullopt},
      {"DotLiteral", "\noption a.b 1.1.1.1;\n", "a.b", "1.1.1.1"},
      {"PlusLiteral", "\noption a+ 1.1.1.1;\noption aa 2.2.2.2;\n", "a+", "1.1.1.1"},
      {"BracketsLiteral", "\noption a 0.0.0.0;\noption [a] 3.3.3.3;\n", "[a]", "3.3.3.3"},
      {"CaseMatters", "\nOPTION routers 1.1.1.1;\n", "routers", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dhcpOptionValue(c.body, c.option), c.want) << c.name;
}

// dhcpGatewayValues takes the first subnet block whose address starts with the trimmed prefix (a
// trailing dot is allowed) and returns its routers and domain-name-servers values, empty when
// absent. Braces are counted even in comments and quotes: a "}" after "#" ends the block early,
// and a quoted "{" keeps it open until it is reported as not found.
TEST(DhcpGatewayValues, TheFirstBlockOfThePrefix) {
  const std::string text = std::string("subnet 192.168.8.0 netmask 255.255.255.0 {\noption routers 192.168.8.2;\n}\n") +
                           kHead + "  option routers 192.168.170.1;\n  option domain-name-servers 192.168.170.1, 8.8.8.8;\n}\n" +
                           kHead + "  option routers 9.9.9.9;\n}\n";
  const struct {
    const char* name;
    std::string text;
    const char* prefix;
    bool found;
    const char* routers;
    const char* nameServers;
  } cases[] = {
      {"Found", text, "192.168.170", true, "192.168.170.1", "192.168.170.1, 8.8.8.8"},
      {"TrailingDot", text, " 192.168.170. ", true, "192.168.170.1", "192.168.170.1, 8.8.8.8"},
      {"MissingOptionsEmpty", std::string(kHead) + "}\n", "192.168.170", true, "", ""},
      {"OtherPrefix", text, "192.168.9", false, "", ""},
      {"FirstUnclosed", std::string(kHead) + "option routers 192.168.170.1;\n", "192.168.170", false, "", ""},
      // The closing brace is counted inside the comment: the block ends there.
      {"BraceInComment", std::string(kHead) + "# }\n  option routers 192.168.170.1;\n}\n", "192.168.170", true, "", ""},
      {"BraceInQuotes", std::string(kHead) + "  option domain-name \"{\";\n  option routers 192.168.170.1;\n}\n",
       "192.168.170", false, "", ""},
  };
  for (const auto& c : cases) {
    const DhcpGatewayValues got = dhcpGatewayValues(c.text, c.prefix);
    EXPECT_EQ(got.found, c.found) << c.name;
    EXPECT_EQ(got.routers, c.routers) << c.name;
    EXPECT_EQ(got.nameServers, c.nameServers) << c.name;
  }
}

// ensureDhcpGatewayOptions takes the first closed subnet block whose network, by its netmask,
// holds the gateway, and sets routers and domain-name-servers there to that network's address plus
// one. An option already present is rewritten in place with its indent kept, and a server list
// becomes that single address. A missing option is added with a four-space indent after the
// opening line, or just before "}" when the body has no line break, routers first. A block where a
// value holds a brace is found but left unchanged.
TEST(EnsureDhcpGatewayOptions, RewritesInPlaceAndInsertsMissingOptionsAfterTheOpeningLine) {
  const struct {
    const char* name;
    std::string text;
    const char* gateway;
    bool found;
    bool changed;
    std::string want;
  } cases[] = {
      {"RoutersRewrittenNameServerInserted",
       std::string(kHead) + "\trange 192.168.170.128 192.168.170.254;\n\toption routers 192.168.170.2;\n}\n", "192.168.170.1",
       true, true,
       std::string(kHead) + "    option domain-name-servers 192.168.170.1;\n\trange 192.168.170.128 192.168.170.254;\n"
                            "\toption routers 192.168.170.1;\n}\n"},
      {"BothMissingRoutersFirst", std::string(kHead) + "}\n", "192.168.170.1", true, true,
       std::string(kHead) + "    option routers 192.168.170.1;\n    option domain-name-servers 192.168.170.1;\n}\n"},
      {"TwoNameServersBecomeOne",
       std::string(kHead) + "option routers 192.168.170.1;\noption domain-name-servers 192.168.170.1,8.8.8.8 ;\n}\n",
       "192.168.170.1", true, true,
       std::string(kHead) + "option routers 192.168.170.1;\noption domain-name-servers 192.168.170.1;\n}\n"},
      {"AlreadyRight",
       std::string(kHead) + "option routers 192.168.170.1;\noption domain-name-servers  192.168.170.1 ;\n}\n",
       "192.168.170.1", true, false,
       std::string(kHead) + "option routers 192.168.170.1;\noption domain-name-servers  192.168.170.1 ;\n}\n"},
      {"BodyWithoutLineBreak", "subnet 192.168.170.0 netmask 255.255.255.0 { }", "192.168.170.1", true, true,
       "subnet 192.168.170.0 netmask 255.255.255.0 {     option routers 192.168.170.1;\n"
       "    option domain-name-servers 192.168.170.1;\n}"},
      {"NoBlockHoldsIt", std::string(kHead) + "}\n", "192.168.171.1", false, false, std::string(kHead) + "}\n"},
      {"WiderBlockGivesItsOwnDotOne", "subnet 10.0.0.0 netmask 255.0.0.0 {\n}\n", "10.1.2.1", true, true,
       "subnet 10.0.0.0 netmask 255.0.0.0 {\n    option routers 10.0.0.1;\n    option domain-name-servers 10.0.0.1;\n}\n"},
      {"UnclosedBlockSkippedForALaterOne",
       "subnet 192.168.170.0 netmask 255.255.255.0 {\n{\n" + std::string(kHead) + "}\n", "192.168.170.1", true, true,
       "subnet 192.168.170.0 netmask 255.255.255.0 {\n{\n" + std::string(kHead) +
           "    option routers 192.168.170.1;\n    option domain-name-servers 192.168.170.1;\n}\n"},
      {"OtherBlocksUntouched",
       std::string("subnet 192.168.8.0 netmask 255.255.255.0 {\noption routers 192.168.8.2;\n}\n") + kHead +
           "option routers 192.168.170.2;\noption domain-name-servers 192.168.170.1;\n}\n",
       "192.168.170.1", true, true,
       std::string("subnet 192.168.8.0 netmask 255.255.255.0 {\noption routers 192.168.8.2;\n}\n") + kHead +
           "option routers 192.168.170.1;\noption domain-name-servers 192.168.170.1;\n}\n"},
      {"ValueHoldingABraceLeftAlone",
       std::string(kHead) + "option routers {;\n}\noption domain-name-servers 1.1.1.1;\n}\n", "192.168.170.1", true, false,
       std::string(kHead) + "option routers {;\n}\noption domain-name-servers 1.1.1.1;\n}\n"},
  };
  for (const auto& c : cases) {
    const DhcpGatewayEdit edit = ensureDhcpGatewayOptions(c.text, c.gateway);
    EXPECT_EQ(edit.found, c.found) << c.name;
    EXPECT_EQ(edit.changed, c.changed) << c.name;
    EXPECT_EQ(edit.text, c.want) << c.name;
    // Each result is edited again and must report no change; "AlreadyRight" also shows that blanks
    // around a correct value are accepted.
    const DhcpGatewayEdit again = ensureDhcpGatewayOptions(edit.text, c.gateway);
    EXPECT_FALSE(again.changed) << c.name << ": a second edit changed\n" << again.text;
  }
}

TEST(EnsureDhcpGatewayOptions, AnUnendedOptionLineSettlesInOneCall) {
  // Without its ";" the first line reads on into whatever is inserted after it.
  const std::string text = "subnet 192.168.170.0 netmask 255.255.255.0 {option domain-name-servers 9.9.9.9\n}\n";
  // Only the outcome is pinned, not the text: after one call a second call changes nothing, and
  // both values read back as the gateway.
  const DhcpGatewayEdit edit = ensureDhcpGatewayOptions(text, "192.168.170.1");
  ASSERT_TRUE(edit.changed);
  EXPECT_FALSE(ensureDhcpGatewayOptions(edit.text, "192.168.170.1").changed) << edit.text;
  const DhcpGatewayValues values = dhcpGatewayValues(edit.text, "192.168.170");
  EXPECT_EQ(values.routers, "192.168.170.1") << edit.text;
  EXPECT_EQ(values.nameServers, "192.168.170.1") << edit.text;
}

TEST(EnsureDhcpGatewayOptions, TenMebibytesInLinearTime) {
  const std::string block = std::string(kHead) + "option routers 192.168.170.2;\n}\n";
  std::string filler;
  while (filler.size() < 10u << 20) filler += "subnet 10.0.0.0 netmask 255.255.255.0 { # {\n";
  const std::string text = filler + block;
  const auto start = std::chrono::steady_clock::now();
  const DhcpGatewayEdit edit = ensureDhcpGatewayOptions(text, "192.168.170.1");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(edit.found);  // the filler's blocks never close and hold other addresses
  EXPECT_TRUE(edit.changed);
  EXPECT_LT(took, std::chrono::seconds(10)) << "quadratic in the text";
}

}  // namespace
}  // namespace talvex::vm::detail
