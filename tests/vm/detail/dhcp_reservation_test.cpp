// Host reservations in vmnetdhcp.conf: present, updated in place (only the matched value), inserted
// in the first block holding the address, none, a bad MAC; the exact text of an inserted block; the
// read-back texts; the failures of the file.
#include "vm/detail/dhcp_reservation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vm/guest_host.hpp"

namespace talvex::vm::detail {
namespace {

using test::GuestHost;

// Written in the upper-case colon form the notes print; other spellings of this MAC below must
// come out in this form.
constexpr char kMac[] = "00:50:56:2A:00:05";

// CR LF lines; the first block's comment holds a balanced "{ }", which must not end that block
// early.
const std::string kTwoSubnets =
    "# VMware DHCP\r\n"
    "subnet 192.168.80.0 netmask 255.255.255.0 {\r\n"
    "    range 192.168.80.128 192.168.80.254;\r\n"
    "    option routers 192.168.80.1; # { not a block }\r\n"
    "}\r\n"
    "subnet 192.168.170.0 netmask 255.255.255.0 {\r\n"
    "    range 192.168.170.128 192.168.170.254;\r\n"
    "}\r\n";

// dhcpReservations takes "hardware ethernet", a MAC of exactly 17 characters, ";", optional blanks
// and line breaks, "fixed-address", blanks, a dotted address and ";". The MAC keeps its case, and
// addressAt is the address's offset in the text. Lines with a 16- or 18-character MAC, a
// non-numeric address or a capitalised "Hardware" are passed over.
TEST(DhcpReservations, MatchesThePattern) {
  const std::string text =
      "hardware ethernet 00:50:56:2a:00:05;\n fixed-address 1.2.3.4;\n"
      "hardware\tethernet 00:50:56:2A:00:0;fixed-address 1.2.3.5;\n"           // 16 characters
      "hardware ethernet 00:50:56:2A:00:055; fixed-address 1.2.3.6;\n"         // 18 characters
      "hardware ethernet 00:50:56:2A:00:06;fixed-address\n\n10.0.0.7;\n"
      "hardware ethernet 00:50:56:2A:00:07; fixed-address 10.0.0.x;\n"
      "Hardware ethernet 00:50:56:2A:00:08; fixed-address 10.0.0.8;\n";
  const std::vector<DhcpReservation> found = dhcpReservations(text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].mac, "00:50:56:2a:00:05");
  EXPECT_EQ(found[0].address, "1.2.3.4");
  EXPECT_EQ(text.substr(found[0].addressAt, 7), "1.2.3.4");
  EXPECT_EQ(found[1].mac, "00:50:56:2A:00:06");
  EXPECT_EQ(found[1].address, "10.0.0.7");
}

TEST(DhcpReservations, BlockText) {
  // The block opens with a line break and a four-space indent; the host name is "talvex_" plus the
  // MAC's twelve hex digits without colons.
  EXPECT_EQ(reservationBlock(kMac, "192.168.170.5"),
            "\n"
            "    # TALVEX 固定局域网IP预约 (MAC 00:50:56:2A:00:05)\n"
            "    host talvex_0050562A0005 {\n"
            "        hardware ethernet 00:50:56:2A:00:05;\n"
            "        fixed-address 192.168.170.5;\n"
            "    }\n");
}

// Expected text for a block inserted at offset at.
std::string insertedAt(const std::string& text, std::size_t at, const std::string& address) {
  return text.substr(0, at) + reservationBlock(kMac, address) + text.substr(at);
}

// editReservation matches the MAC in any case. If that MAC already has the address, nothing
// changes; if it has another address, only that reservation's value is rewritten. Otherwise
// reservationBlock goes just before the closing "}" of the first closed block that holds the
// address, keeping its own "\n" line breaks in a CR LF file. No such block gives no change and an
// empty note.
TEST(DhcpReservations, Edits) {
  const std::string existing =
      "subnet 192.168.170.0 netmask 255.255.255.0 {\n"
      "    host old { hardware ethernet 00:50:56:2a:00:05; fixed-address 192.168.170.5; }\n"
      "    option x 192.168.170.5;\n"
      "}\n";
  const std::string other =
      "subnet 192.168.170.0 netmask 255.255.255.0 {\n"
      "    host old { hardware ethernet 00:50:56:2a:00:05; fixed-address 192.168.170.5; }\n"
      "    host far { hardware ethernet 00:50:56:2A:00:09; fixed-address 192.168.170.5; }\n"
      "}\n";
  const struct {
    const char* name;
    std::string text;
    std::string address;
    bool changed;
    std::string after;
    std::string note;
  } cases[] = {
      {"Present", existing, "192.168.170.5", false, "", "DHCP 预约已存在（00:50:56:2A:00:05 → 192.168.170.5）"},
      // The old value appears inside ".50" and in another host: only the matched value changes.
      {"UpdatedOnlyTheMatchedValue", other, "192.168.170.50", true,
       "subnet 192.168.170.0 netmask 255.255.255.0 {\n"
       "    host old { hardware ethernet 00:50:56:2a:00:05; fixed-address 192.168.170.50; }\n"
       "    host far { hardware ethernet 00:50:56:2A:00:09; fixed-address 192.168.170.5; }\n"
       "}\n",
       "DHCP 预约已从 192.168.170.5 更新为 192.168.170.50（MAC 00:50:56:2A:00:05）"},
      {"InsertedInTheFirstBlockHoldingTheAddress", kTwoSubnets, "192.168.170.5", true,
       kTwoSubnets.substr(0, kTwoSubnets.size() - 3) + reservationBlock(kMac, "192.168.170.5") + "}\r\n",
       "已预约局域网 IP 192.168.170.5（MAC 00:50:56:2A:00:05）"},
      {"BalancedBracesInACommentKeepTheBlock", kTwoSubnets, "192.168.80.5", true,
       insertedAt(kTwoSubnets, kTwoSubnets.find("}\r\nsubnet 192.168.170"), "192.168.80.5"),
       "已预约局域网 IP 192.168.80.5（MAC 00:50:56:2A:00:05）"},
      {"CommentNestedOpenBraceLeavesTheBlockUnclosed", "subnet 10.0.0.0 netmask 255.0.0.0 {\n  # {\n}\n", "10.0.0.5",
       false, "", ""},
      {"NoBlockHoldsIt", kTwoSubnets, "10.0.0.5", false, "", ""},
      {"UnclosedBlock", "subnet 10.0.0.0 netmask 255.0.0.0 {\n  range 10.0.0.2 10.0.0.9;\n", "10.0.0.5", false, "",
       ""},
  };
  for (const auto& c : cases) {
    const ReservationEdit edit = editReservation(c.text, kMac, c.address);
    EXPECT_EQ(edit.changed, c.changed) << c.name;
    // The text is compared only where a change is expected.
    if (c.changed) {
      EXPECT_EQ(edit.text, c.after) << c.name;
    }
    EXPECT_EQ(edit.note, c.note) << c.name;
    // Every changed result, edited again with the same MAC and address, must report no change.
    if (edit.changed) {
      const ReservationEdit again = editReservation(edit.text, kMac, c.address);
      EXPECT_FALSE(again.changed) << c.name << ": a second edit changed the file again";
    }
  }
}

// GuestHost provides the system handle, records the files written and replaced, and can be set to
// fail reads, writes or the replace.
class DhcpFile : public ::testing::Test {
 protected:
  GuestHost guest_;
};

TEST_F(DhcpFile, ApplyWritesBacksUpOnceAndNotes) {
  guest_.WriteDhcpConf(kTwoSubnets);
  // The MAC is given with dashes, in lower case and with a trailing blank, yet the note prints the
  // colon upper-case form; the backup holds the original text, and the new text goes in by
  // replacing the file.
  auto note = applyVMwareDhcpReservation(guest_.system(), "00-50-56-2a-00-05 ", "192.168.170.5");
  ASSERT_TRUE(note.ok()) << note.error().message();
  EXPECT_EQ(*note, "已预约局域网 IP 192.168.170.5（MAC 00:50:56:2A:00:05）");
  EXPECT_EQ(guest_.Read(guest_.dhcpConf() + ".talvex-bak"), kTwoSubnets);
  EXPECT_EQ(guest_.replaced, (std::vector<std::string>{guest_.dhcpConf()}));
  EXPECT_EQ(verifyDhcpReservation(guest_.system(), kMac, "192.168.170.5"), (VMNetworkOutcome{true, ""}));

  note = applyVMwareDhcpReservation(guest_.system(), kMac, "192.168.170.6");
  ASSERT_TRUE(note.ok());
  EXPECT_EQ(*note, "DHCP 预约已从 192.168.170.5 更新为 192.168.170.6（MAC 00:50:56:2A:00:05）");
  // The backup still holds the first original text after the update.
  EXPECT_EQ(guest_.Read(guest_.dhcpConf() + ".talvex-bak"), kTwoSubnets);
  EXPECT_EQ(guest_.written.size(), 1u) << "the backup is made once";

  note = applyVMwareDhcpReservation(guest_.system(), kMac, "192.168.170.6");
  ASSERT_TRUE(note.ok());
  EXPECT_EQ(*note, "DHCP 预约已存在（00:50:56:2A:00:05 → 192.168.170.6）");
  // The third apply finds the reservation present and replaces nothing, so the count stays at two.
  EXPECT_EQ(guest_.replaced.size(), 2u);
}

TEST_F(DhcpFile, ApplyFailures) {
  // A ProgramData path with no configuration file; the error names the full path that was looked
  // for.
  guest_.programDataVariable = "C:\\ProgramData";
  EXPECT_EQ(applyVMwareDhcpReservation(guest_.system(), kMac, "192.168.170.5").error().message(),
            "未找到 VMware 的 vmnetdhcp.conf（C:\\ProgramData\\VMware\\vmnetdhcp.conf）");
  guest_.programDataVariable = guest_.programData();
  guest_.WriteDhcpConf(kTwoSubnets);
  EXPECT_EQ(applyVMwareDhcpReservation(guest_.system(), "00:50:56:2A:00", "192.168.170.5").error().message(),
            "MAC 地址无效：00:50:56:2A:00");
  guest_.host.unreadable.insert(guest_.dhcpConf());
  EXPECT_EQ(applyVMwareDhcpReservation(guest_.system(), kMac, "192.168.170.5").error().message(),
            "open " + guest_.dhcpConf() + ": denied");
  guest_.host.unreadable.clear();

  // A failed backup does not stop the edit; a failed swap leaves the file as it was.
  guest_.failWrite = true;
  EXPECT_TRUE(applyVMwareDhcpReservation(guest_.system(), kMac, "192.168.170.5").ok());
  // The last apply succeeded and wrote the reservation, so the original text is put back;
  // otherwise the next apply would have nothing to change.
  guest_.WriteDhcpConf(kTwoSubnets);
  guest_.failReplace = true;
  EXPECT_EQ(applyVMwareDhcpReservation(guest_.system(), kMac, "192.168.170.5").error().message(),
            "ReplaceFileW: access denied");
  EXPECT_EQ(guest_.Read(guest_.dhcpConf()), kTwoSubnets);
}

TEST_F(DhcpFile, ReadBackTexts) {
  // Read-back reports through an outcome, not an error; no file has been written yet here.
  EXPECT_EQ(verifyDhcpReservation(guest_.system(), kMac, "192.168.170.5"),
            (VMNetworkOutcome{false, "未找到 vmnetdhcp.conf"}));
  const struct {
    const char* name;
    std::string text;
    std::string mac;
    VMNetworkOutcome want;
  } cases[] = {
      {"Passes", "hardware ethernet 00:50:56:2a:00:05; fixed-address 192.168.170.5;", kMac, {true, ""}},
      {"AnyMatchPasses",
       "hardware ethernet 00:50:56:2A:00:05; fixed-address 192.168.170.9;\n"
       "hardware ethernet 00:50:56:2A:00:05; fixed-address 192.168.170.5;",
       kMac,
       {true, ""}},
      {"LastOtherAddress",
       "hardware ethernet 00:50:56:2A:00:05; fixed-address 192.168.170.8;\n"
       "hardware ethernet 00:50:56:2A:00:05; fixed-address 192.168.170.9;",
       kMac,
       {false, "该 MAC 的 fixed-address 为 192.168.170.9（期望 192.168.170.5）"}},
      {"None", "hardware ethernet 00:50:56:2A:00:06; fixed-address 192.168.170.5;", "00-50-56-2a-00-05",
       {false, "vmnetdhcp.conf 中找不到 MAC 00-50-56-2a-00-05 的 fixed-address 预约"}},
      {"BadMac", "", "0050562A0005", {false, "MAC 地址无效：0050562A0005"}},
  };
  // Any reservation of the MAC with the expected address passes; when none has it, the last one's
  // address is named, and messages quote the MAC as the caller wrote it.
  for (const auto& c : cases) {
    guest_.WriteDhcpConf(c.text);
    EXPECT_EQ(verifyDhcpReservation(guest_.system(), c.mac, "192.168.170.5"), c.want) << c.name;
  }
  guest_.host.unreadable.insert(guest_.dhcpConf());
  EXPECT_EQ(verifyDhcpReservation(guest_.system(), kMac, "192.168.170.5"),
            (VMNetworkOutcome{false, "回读 vmnetdhcp.conf 失败：open " + guest_.dhcpConf() + ": denied"}));
}

TEST_F(DhcpFile, TenMebibyteFileGetsItsReservation) {
  // Each padding line is a comment holding a balanced "{ }" and the reservation keywords but no
  // MAC, so the block still closes at the final "}" and no padding line reads as a reservation.
  std::string text = "subnet 192.168.170.0 netmask 255.255.255.0 {\n";
  while (text.size() < 10u << 20) text += "    # hardware ethernet padding line { } fixed-address;\n";
  text += "}\n";
  guest_.WriteDhcpConf(text);
  auto note = applyVMwareDhcpReservation(guest_.system(), kMac, "192.168.170.5");
  ASSERT_TRUE(note.ok());
  EXPECT_EQ(*note, "已预约局域网 IP 192.168.170.5（MAC 00:50:56:2A:00:05）");
  EXPECT_TRUE(verifyDhcpReservation(guest_.system(), kMac, "192.168.170.5").OK);
}

}  // namespace
}  // namespace talvex::vm::detail
