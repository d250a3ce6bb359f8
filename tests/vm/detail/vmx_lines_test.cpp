/*
 * Tests the .vmx text helpers. parseVMXLines turns key = "value" lines into a map, pickVMXNICIndex
 * chooses which ethernetN card to use, and vmxMac returns that card's MAC upper-cased, or empty.
 */
#include "vm/detail/vmx_lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::vm::detail {
namespace {

// Keys are trimmed and lower-cased, and the first '=' splits the line, so "a = b" stays whole as a
// value. Surrounding quotes are stripped, so ""x"" becomes x. Lines starting with '#', and lines
// with no key or no '=', are skipped. A repeated key keeps its last value.
TEST(ParseVMXLines, KeysLowerCasedValuesUnquotedCommentsSkippedLaterWins) {
  const std::map<std::string, std::string> settings = parseVMXLines(
      "  Ethernet0.Present = \"TRUE\"\r\n"
      "# ethernet0.address = \"00:00:00:00:00:01\"\n"
      "displayName=\"a = b\"\n"
      "=\"no key\"\n"
      "no separator\n"
      "ethernet0.present = \"FALSE\"\n"
      "quoted = \"\"x\"\"\n");
  const std::map<std::string, std::string> want = {
      {"ethernet0.present", "FALSE"}, {"displayname", "a = b"}, {"quoted", "x"}};
  EXPECT_EQ(settings, want);
}

// The chosen card is the lowest N whose present is true in any case, else the lowest N of any
// ethernetN key, else 0. N must be plain decimal digits with no leading zero and bounded length,
// so ethernet01, ethernetx, ethernet-1 and a nineteen-digit N are not cards.
TEST(PickVMXNICIndex, PresentCardFirstThenLowestCardThenZero) {
  struct {
    const char* name;
    std::string text;
    int want;
  } cases[] = {
      {"NoCards", "displayName = \"x\"", 0},
      {"Card1PresentCard0Not", "ethernet0.present = \"FALSE\"\nethernet1.present = \"true\"", 1},
      {"LowestPresent", "ethernet3.present = \"TRUE\"\nethernet2.present = \"TRUE\"", 2},
      {"NonePresentLowestKey", "ethernet5.connectionType = \"nat\"\nethernet4.present = \"FALSE\"", 4},
      {"CommentedPresentIgnored", "#ethernet0.present = \"TRUE\"\nethernet2.present = \"TRUE\"", 2},
      {"LaterLineWins", "ethernet0.present = \"TRUE\"\nethernet1.present = \"TRUE\"\nethernet0.present = \"FALSE\"", 1},
      {"LeadingZeroIsNoPresentKey", "ethernet01.present = \"TRUE\"\nethernet3.present = \"TRUE\"", 3},
      {"NotAnInteger", "ethernetx.present = \"TRUE\"\nethernet-1.present = \"TRUE\"\nethernet.present = \"TRUE\"", 0},
      {"TooLong", "ethernet12345678901.present = \"TRUE\"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pickVMXNICIndex(c.text), c.want) << c.name;
}

// For the chosen card, addressType static reads .address with no fallback, and generated reads
// .generatedAddress. With no type, whichever of the two exists is used. A value that is not six
// colon-separated hex pairs gives an empty result.
TEST(VMXMac, TheChosenCardsAddressUpperCased) {
  struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"Generated", "ethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"", "00:0C:29:AA:BB:CC"},
      {"AddressWithoutType", "ethernet0.address = \"00:50:56:01:02:03\"", "00:50:56:01:02:03"},
      {"StaticBesideLeftOverGenerated",
       "ethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\nethernet0.addressType = \"Static\"\n"
       "ethernet0.address = \"00:50:56:3f:00:10\"",
       "00:50:56:3F:00:10"},
      {"GeneratedTypeWinsOverAddress",
       "ethernet0.addressType = \"generated\"\nethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\n"
       "ethernet0.address = \"00:50:56:3f:00:10\"",
       "00:0C:29:AA:BB:CC"},
      {"StaticWithoutAddress", "ethernet0.addressType = \"static\"\nethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"",
       ""},
      {"Card1PresentCard0Not",
       "ethernet0.present = \"FALSE\"\nethernet0.generatedAddress = \"00:0c:29:00:00:00\"\n"
       "ethernet1.present = \"TRUE\"\nethernet1.generatedAddress = \"00:0c:29:11:11:11\"",
       "00:0C:29:11:11:11"},
      {"CommentedLines", "# ethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\n#ethernet0.address = \"00:50:56:00:00:01\"",
       ""},
      {"Crlf", "ethernet0.present = \"TRUE\"\r\nethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\r\n",
       "00:0C:29:AA:BB:CC"},
      {"LaterLineWins",
       "ethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\nethernet0.generatedAddress = \"00:0c:29:dd:ee:ff\"",
       "00:0C:29:DD:EE:FF"},
      {"KeyInAnyCase", "ETHERNET0.GENERATEDADDRESS = \"00:0c:29:aa:bb:cc\"", "00:0C:29:AA:BB:CC"},
      {"MalformedShort", "ethernet0.generatedAddress = \"00:0c:29:aa:bb:c\"", ""},
      {"MalformedDashes", "ethernet0.generatedAddress = \"00-0c-29-aa-bb-cc\"", ""},
      {"MalformedNotHex", "ethernet0.generatedAddress = \"00:0c:29:aa:bb:zz\"", ""},
      {"None", "displayName = \"x\"", ""},
      {"Empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vmxMac(c.text), c.want) << c.name;
}

// A match after 100000 other lines must still be found, which checks that parsing copes with large
// files.
TEST(VMXMac, HundredThousandLines) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "pad" + std::to_string(i) + " = \"value\"\r\n";
  text += "ethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\r\n";
  EXPECT_EQ(vmxMac(text), "00:0C:29:AA:BB:CC");
}

}  // namespace
}  // namespace talvex::vm::detail
