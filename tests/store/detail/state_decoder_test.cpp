/*
 * Tests decodeState and decodeSettings, which read the persisted JSON state into PersistedState
 * and its settings. The helpers build the expected stored form by copying fixture nodes into
 * PersistedNode field by field, and wrap a single node's JSON in a nodes array so node rules can
 * be tested alone. The cases pin the reading rules: keys match without regard to case, the last
 * duplicate wins, unknown keys are ignored, null means zero or absence, and invalid text becomes
 * U+FFFD. Type mismatches, out-of-range integers, bad dates and syntax errors are rejected with
 * messages such as "json: cannot unmarshal ...".
 */
#include "store/detail/state_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "state_fixtures.hpp"
#include "store/detail/state_encoder.hpp"

namespace talvex::store::detail {
namespace {

// PasswordEnc does not come from the NodeRecord; the expected stored form carries this literal.
// Protocol and Method are left at their defaults here, while storedBareNode copies them.
PersistedNode storedFullNode() {
  const contracts::NodeRecord n = testing::FullNode();
  PersistedNode p;
  p.ID = n.ID;
  p.Enabled = n.Enabled;
  p.Host = n.Host;
  p.Port = n.Port;
  p.Username = n.Username;
  p.PasswordEnc = "enc:pw";
  p.Region = n.Region;
  p.ExpiresOn = n.ExpiresOn;
  p.SimulatorNumbers = n.SimulatorNumbers;
  p.MacAddress = n.MacAddress;
  p.LastLatencyMs = n.LastLatencyMs;
  p.LastHealth = n.LastHealth;
  p.UdpCapable = n.UdpCapable;
  p.LastCheckedAt = n.LastCheckedAt;
  return p;
}

PersistedNode storedBareNode() {
  const contracts::NodeRecord n = testing::BareNode();
  PersistedNode p;
  p.ID = n.ID;
  p.Host = n.Host;
  p.Port = n.Port;
  p.Region = n.Region;
  p.LastHealth = n.LastHealth;
  p.Protocol = n.Protocol;
  p.Method = n.Method;
  return p;
}

// Every top-level field is filled, including SavedAt with fractional seconds and an offset, so a
// decoder that drops any field fails the full-file comparison.
PersistedState storedFullState() {
  PersistedState s;
  s.Version = 1;
  s.SavedAt = "2024-05-03T12:00:00.5+08:00";
  s.Nodes = {storedFullNode(), storedBareNode()};
  s.Settings = testing::FullSettings();
  return s;
}

// On failure this records a test failure with the input and the message, then returns an empty
// state so the calling assertion still runs instead of dereferencing a failed result.
PersistedState decoded(std::string_view json) {
  auto state = decodeState(json);
  EXPECT_TRUE(state.ok()) << json << "\n-> " << state.error().message();
  return state.ok() ? *state : PersistedState{};
}

// The node JSON becomes the only element of nodes, so passing "null" yields a null element. A
// missing or extra node is reported, and an empty node is returned.
PersistedNode decodedNode(std::string_view nodeJson) {
  const PersistedState state = decoded(R"({"nodes":[)" + std::string(nodeJson) + "]}");
  EXPECT_EQ(state.Nodes.size(), 1u);
  return state.Nodes.empty() ? PersistedNode{} : state.Nodes.front();
}

TEST(DecodeState, ReadsTheFullFileIntoEveryField) {
  EXPECT_EQ(decoded(testing::kFullStateFile), storedFullState());
}

// The round trip checks both directions: encoding the expected state must reproduce the fixture
// text exactly, and decoding that text must give the state back.
TEST(DecodeState, ReadsBackWhatEncodeStateWrote) {
  const PersistedState original = storedFullState();
  EXPECT_EQ(encodeState(original), testing::kFullStateFile);
  EXPECT_EQ(decoded(encodeState(original)), original);
}

// Keys such as NODES, PORT and vmsubnet match their fields ignoring letter case, at the top level,
// inside nodes and inside settings.
TEST(DecodeState, MatchesKeysWithoutRegardToLetterCase) {
  const PersistedState state = decoded(R"({"NODES":[{"ID":"7","Host":"h","PORT":9,"PasswordENC":"x"}],
                                           "Settings":{"RemoteDNS":true,"vmsubnet":"s","WINDOWSPERNODE":4}})");
  ASSERT_EQ(state.Nodes.size(), 1u);
  EXPECT_EQ(state.Nodes[0].ID, "7");
  EXPECT_EQ(state.Nodes[0].Host, "h");
  EXPECT_EQ(state.Nodes[0].Port, 9);
  EXPECT_EQ(state.Nodes[0].PasswordEnc, "x");
  EXPECT_TRUE(state.Settings.RemoteDNS);
  EXPECT_EQ(state.Settings.VMSubnet, "s");
  EXPECT_EQ(state.Settings.WindowsPerNode, 4);
}

// Case folding goes beyond ASCII here: U+017F folds to s and U+212A to k, so this key fills
// LastCheckedAt.
TEST(DecodeState, FoldsKelvinSignAndLongSLikeTheirLetters) {
  // "la\u017FtChec\u212AedAt" is lastCheckedAt with a long s and a Kelvin sign.
  const PersistedNode node = decodedNode("{\"la\u017FtChec\u212AedAt\":\"2024-05-01T08:30:00.25+08:00\"}");
  EXPECT_EQ(node.LastCheckedAt, testing::CheckedAt());
}

// When several keys match one field the last one is kept, even with an unrelated key between them.
TEST(DecodeState, LetsTheLaterSpellingOfAKeyWin) {
  EXPECT_EQ(decodedNode(R"({"host":"a","HOST":"b"})").Host, "b");
  EXPECT_EQ(decodedNode(R"({"host":"a","port":1,"host":"c"})").Host, "c");
}

// Unknown keys are skipped at any nesting depth, and a plain "password" key does not fill
// PasswordEnc.
TEST(DecodeState, IgnoresKeysThatNameNoField) {
  const PersistedNode node =
      decodedNode(R"({"id":"1","password":"plain","statusShort":"正常","statusDetail":5,"extra":{"deep":[1,{}]}})");
  EXPECT_EQ(node.ID, "1");
  EXPECT_EQ(node.PasswordEnc, "");
}

// A missing key leaves the zero value rather than any profile default, for example WindowsPerNode
// 0 and Mode kSequential, so an empty settings object equals a default PersistedState.
TEST(DecodeState, LeavesMissingKeysAtZeroNotAtTheProfileDefaults) {
  const PersistedState state = decoded(R"({"settings":{}})");
  EXPECT_EQ(state, PersistedState{});
  EXPECT_FALSE(state.Settings.RemoteDNS);
  EXPECT_EQ(state.Settings.WindowsPerNode, 0);
  EXPECT_EQ(state.Settings.Mode, contracts::ProxyMode::kSequential);
}

// A null top-level value, or a null object, list, number, bool or date field, gives the same
// result as leaving the key out.
TEST(DecodeState, ReadsNullAsTheZeroValueOrAbsence) {
  EXPECT_EQ(decoded("null"), PersistedState{});
  EXPECT_EQ(decoded(R"({"version":null,"savedAt":null,"nodes":null,"settings":null})"), PersistedState{});
  EXPECT_EQ(decodedNode(R"({"id":null,"enabled":null,"port":null,"expiresOn":null,"lastLatencyMs":null,
                             "lastCheckedAt":null,"udpCapable":null})"),
            PersistedNode{});
  EXPECT_EQ(decodedNode("null"), PersistedNode{});
}

// For the optional containers, null leaves the optional empty while [] or {} gives a present but
// empty container, so has_value tells the two apart.
TEST(DecodeState, KeepsEmptyListsApartFromAbsentOnes) {
  const PersistedState absent = decoded(R"({"settings":{"bindingProcessNames":null,"vmNetworkResults":null}})");
  EXPECT_FALSE(absent.Settings.BindingProcessNames.has_value());
  EXPECT_FALSE(absent.Settings.VMNetworkResults.has_value());
  const PersistedState empty = decoded(R"({"settings":{"bindingProcessNames":[],"vmNetworkResults":{}}})");
  ASSERT_TRUE(empty.Settings.BindingProcessNames.has_value());
  EXPECT_TRUE(empty.Settings.BindingProcessNames->empty());
  ASSERT_TRUE(empty.Settings.VMNetworkResults.has_value());
  EXPECT_TRUE(empty.Settings.VMNetworkResults->empty());
}

// Inside arrays and maps, null becomes a default element rather than being skipped, so list
// lengths and map keys are kept.
TEST(DecodeState, ReadsNullElementsAsZeroElements) {
  const PersistedState state =
      decoded(R"({"settings":{"customProcessNames":["a.exe",null],"vmRules":[null,{"vmId":"v"}],
                             "vmNetworkResults":{"x":null}}})");
  EXPECT_EQ(state.Settings.CustomProcessNames, (std::vector<std::string>{"a.exe", ""}));
  EXPECT_EQ(state.Settings.VMRules, (std::vector<contracts::VMRule>{{"", ""}, {"v", ""}}));
  ASSERT_TRUE(state.Settings.VMNetworkResults.has_value());
  EXPECT_EQ(state.Settings.VMNetworkResults->at("x"), contracts::VMNetworkResult{});
}

// Mode is taken from the stored number with no range check, so 9 reads back as 9.
TEST(DecodeState, TakesTheModeAsStored) {
  EXPECT_EQ(static_cast<int>(decoded(R"({"settings":{"mode":9}})").Settings.Mode), 9);
}

// The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
// The value -0 reads as 0.
TEST(DecodeState, AcceptsTheWholeInt32Range) {
  EXPECT_EQ(decodedNode(R"({"port":2147483647})").Port, 2147483647);
  EXPECT_EQ(decodedNode(R"({"port":-2147483648})").Port, -2147483647 - 1);
  EXPECT_EQ(decodedNode(R"({"port":-0})").Port, 0);
}

// An empty expiresOn string counts as no date, while a non-empty one must be a real calendar day;
// a leap day passes.
TEST(DecodeState, ReadsAnEmptyExpiryAsNoDate) {
  EXPECT_FALSE(decodedNode(R"({"expiresOn":""})").ExpiresOn.has_value());
  EXPECT_EQ(decodedNode(R"({"expiresOn":"2024-02-29"})").ExpiresOn, (contracts::DateOnly{2024, 2, 29}));
}

// Bytes that are not valid UTF-8 and unpaired surrogate escapes each become U+FFFD. A correctly
// ordered escaped pair combines into one code point, and a reversed pair gives two replacements.
TEST(DecodeState, ReadsInvalidTextAsReplacementCharacters) {
  EXPECT_EQ(decodedNode("{\"host\":\"a\x80z\"}").Host, "a\uFFFDz");
  EXPECT_EQ(decodedNode(R"({"host":"a\ud800z"})").Host, "a\uFFFDz");
  EXPECT_EQ(decodedNode(R"({"host":"\udc00\ud800"})").Host, "\uFFFD\uFFFD");
  EXPECT_EQ(decodedNode(R"({"host":"\ud83d\ude00"})").Host, "\U0001F600");
  // An escaped backslash followed by "ud800" is text, not an escape.
  EXPECT_EQ(decodedNode(R"({"host":"\\ud800"})").Host, R"(\ud800)");
}

// An empty message means only two things are checked: that decoding fails and that the message is
// not empty.
struct BadFile {
  std::string_view json;
  std::string_view message;  // "" when only the failure is checked
};

// Messages name the JSON kind found, the field path and the target type. Numbers appear as
// written, so 1e3 fails even though it is a whole number, and 2147483648 fails just past the int32
// range. The last two cases fix the order of errors: a later syntax error replaces an earlier type
// error, while an invalid date is reported ahead of an earlier wrong-typed version.
const BadFile kBadFiles[] = {
    {R"({"nodes":[{"port":"1080"}]})", "json: cannot unmarshal string into field nodes.port of type int"},
    {R"({"nodes":[{"port":1.5}]})", "json: cannot unmarshal number 1.5 into field nodes.port of type int"},
    {R"({"nodes":[{"port":1e3}]})", "json: cannot unmarshal number 1e3 into field nodes.port of type int"},
    {R"({"nodes":[{"port":2147483648}]})", "json: cannot unmarshal number 2147483648 into field nodes.port of type int"},
    {R"({"nodes":[{"port":-2147483649}]})",
     "json: cannot unmarshal number -2147483649 into field nodes.port of type int"},
    {R"({"nodes":[{"enabled":1}]})", "json: cannot unmarshal number 1 into field nodes.enabled of type bool"},
    {R"({"nodes":{}})", "json: cannot unmarshal object into field nodes of type []node"},
    {R"({"nodes":[5]})", "json: cannot unmarshal number 5 into field nodes of type object"},
    {R"({"version":"1"})", "json: cannot unmarshal string into field version of type int"},
    {R"({"settings":[]})", "json: cannot unmarshal array into field settings of type object"},
    {R"({"settings":{"remoteDns":"true"}})", ""},
    {R"({"settings":{"customProcessNames":"a.exe"}})", ""},
    {R"({"settings":{"customProcessNames":[1]}})", ""},
    {R"({"settings":{"vmRules":[[]]}})", ""},
    {R"({"settings":{"windowPlacement":5}})", ""},
    {R"({"settings":{"vmNetworkResults":{"a":[]}}})", ""},
    {R"({"settings":{"vmNetworkResults":{"a":{"configuredAt":"soon"}}}})", ""},
    {R"({"nodes":[{"expiresOn":"2024-13-01"}]})", ""},
    {R"({"nodes":[{"expiresOn":5}]})", ""},
    {R"({"nodes":[{"lastCheckedAt":"yesterday"}]})", ""},
    {R"({"nodes":[{"lastCheckedAt":""}]})", ""},
    {"[]", "json: cannot unmarshal array into field state of type object"},
    {"", "unexpected end of JSON input"},
    {"{", "unexpected end of JSON input"},
    {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
    {"{} x", "invalid character 'x' after top-level value"},
    {"{\"host\":\"a\nb\"}", R"(invalid character '\n' in string literal)"},
    // A syntax error after a value of the wrong type is the one reported.
    {R"({"nodes":[{"port":"1"}],})", "invalid character '}' looking for beginning of object key string"},
    // A date that does not read is reported before an earlier value of the wrong type.
    {R"({"version":"1","nodes":[{"expiresOn":"2024-13-01"}]})", ""},
};

TEST(DecodeState, RejectsFilesThatDoNotReadAsTheStoredForm) {
  for (const BadFile& bad : kBadFiles) {
    auto state = decodeState(bad.json);
    ASSERT_FALSE(state.ok()) << bad.json;
    const std::string& message = state.error().message();
    EXPECT_FALSE(message.empty()) << bad.json;
    if (!bad.message.empty()) {
      EXPECT_EQ(message, bad.message) << bad.json;
    }
  }
}

// Only the absence of the "json: cannot unmarshal" form is asserted, which leaves the exact date
// error text free.
TEST(DecodeState, ReportsADateErrorBeforeAnEarlierTypeError) {
  auto state = decodeState(R"({"version":"1","nodes":[{"expiresOn":"2024-13-01"}]})");
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().message().find("json: cannot unmarshal"), std::string::npos) << state.error().message();
}

// decodeSettings reads a bare settings object with the same key matching and type rules, so "Mode"
// matches case-insensitively and a number in a bool field fails.
TEST(DecodeSettings, ReadsTheSettingsObjectAlone) {
  auto settings = decodeSettings(R"({"Mode":2,"customProcessNames":["g.exe"],"remoteDns":true})");
  ASSERT_TRUE(settings.ok()) << settings.error().message();
  EXPECT_EQ(settings->Mode, contracts::ProxyMode::kCustom);
  EXPECT_EQ(settings->CustomProcessNames, std::vector<std::string>{"g.exe"});
  EXPECT_TRUE(settings->RemoteDNS);
  EXPECT_FALSE(decodeSettings(R"({"remoteDns":1})").ok());
}

}  // namespace
}  // namespace talvex::store::detail
