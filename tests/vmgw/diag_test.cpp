// The counters' snapshot and its long and short texts, and humanBytes.
#include "vmgw/diag.hpp"

#include <atomic>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace talvex::vmgw {
namespace {

// Each case pins one boundary of humanBytes. Below 1024 the count is written whole with B, from
// 1024 it is divided into K with one decimal, and from 1048576 into M. No larger unit exists, so
// 10 GiB reads 10240.0M.
TEST(HumanBytes, WritesBytesKiBAndMiB) {
  struct Case {
    std::int64_t n;
    const char* text;
  };
  // 1048575 is one byte under the M threshold, so it stays in K, and 1048575/1024 = 1023.999
  // rounds to 1024.0K. Negative counts stay in bytes however large they are, as -2048 shows.
  const Case cases[] = {
      {0, "0B"},           {1023, "1023B"},        {1024, "1.0K"},      {1536, "1.5K"},
      {1048575, "1024.0K"}, {1048576, "1.0M"},     {1572864, "1.5M"},   {10737418240, "10240.0M"},
      {-5, "-5B"},         {-2048, "-2048B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(humanBytes(c.n), c.text) << c.n;
  }
}

// Every counter a distinct value: the field's position in the record, times 10.
Diag diagNumbered() {
  Diag d;
  // The array order decides the values: vmUp, the 13th, gets 130, nodeUp gets 150, lastIfIdx 220
  // and lastDir 230, which are the numbers the expected texts below carry.
  std::int64_t* fields[] = {&d.pkts,      &d.vmOut,       &d.tcpRedirect,  &d.tcpReply,   &d.dnsQuery,
                            &d.dnsReply,  &d.dnsFail,     &d.tcpAccepted,  &d.tcpNatMiss, &d.upstreamOK,
                            &d.upstreamFail, &d.udpDropped, &d.vmUp,       &d.vmDown,     &d.nodeUp,
                            &d.nodeDown,  &d.dnsRecv,     &d.redirOK,      &d.redirFail,  &d.replyOK,
                            &d.replyFail, &d.lastIfIdx,   &d.lastDir};
  std::int64_t value = 10;
  for (std::int64_t* field : fields) {
    *field = value;
    value += 10;
  }
  // These fields are outside the array and continue the same step of 10 from 240, so no two
  // numbers in the texts coincide.
  d.ifIdx = 240;
  d.fwdIn = 250;
  d.fwdOut = 260;
  d.fwdDrop = 270;
  d.tcpNoNode = 280;
  d.fwdOK = true;
  d.fwdOpenInfo = "ok";
  d.fwdState = "Enabled";
  return d;
}

TEST(Diag, StringAndSummaryFillTheTextsInOrder) {
  Diag zero;
  // down differs from the numbered record only in the forward layer's state and the node byte
  // counts, which fall on either side of the MiB and KiB thresholds.
  Diag down = diagNumbered();
  down.fwdOK = false;
  down.fwdState = "未识别网关网卡";
  down.nodeUp = 1048576;
  down.nodeDown = 1023;
  struct Case {
    const char* name;
    Diag diag;
    const char* longText;
    const char* shortText;
  };
  // The long text prints every count as a raw number, so nodeUp 1048576 appears as is. The summary
  // passes the node bytes through humanBytes and shows 1.0M and 1023B. The summary's DNS figure is
  // dnsReply (60), not dnsQuery.
  const Case cases[] = {
      {"zero", zero,
       "回注=NETWORK/inbound(IfIdx=0) 收包=0（首包IfIdx=0 Direction=0） FWD层=未启用 转发= FWD入=0 出=0 丢弃=0 "
       "VM出站=0 TCP重定向=0（注入成功=0 失败=0 无节点=0） TCP回程=0（注入成功=0 失败=0） 接受=0 NAT未命中=0 "
       "DNS查询=0 DNS中继收包=0 DNS已服务=0 DNS失败=0 建连=0 目标失败=0 非DNS UDP丢弃=0 VM字节↑=0 ↓=0 "
       "经节点字节↑=0 ↓=0",
       "FWD入 0 / TCP重定向 0 / 接受 0 / 建连 0 / 目标失败 0 / DNS 0 / 无节点 0 / 经节点↑0B ↓0B"},
      {"numbered", diagNumbered(),
       "回注=NETWORK/inbound(IfIdx=240) 收包=10（首包IfIdx=220 Direction=230） FWD层=已启用 转发=Enabled FWD入=250 "
       "出=260 丢弃=270 VM出站=20 TCP重定向=30（注入成功=180 失败=190 无节点=280） TCP回程=40（注入成功=200 "
       "失败=210） 接受=80 NAT未命中=90 DNS查询=50 DNS中继收包=170 DNS已服务=60 DNS失败=70 建连=100 目标失败=110 "
       "非DNS UDP丢弃=120 VM字节↑=130 ↓=140 经节点字节↑=150 ↓=160",
       "FWD入 250 / TCP重定向 30 / 接受 80 / 建连 100 / 目标失败 110 / DNS 60 / 无节点 280 / 经节点↑150B ↓160B"},
      {"forward layer off, bytes in MiB", down,
       "回注=NETWORK/inbound(IfIdx=240) 收包=10（首包IfIdx=220 Direction=230） FWD层=未启用 转发=未识别网关网卡 "
       "FWD入=250 出=260 丢弃=270 VM出站=20 TCP重定向=30（注入成功=180 失败=190 无节点=280） TCP回程=40（注入成功=200 "
       "失败=210） 接受=80 NAT未命中=90 DNS查询=50 DNS中继收包=170 DNS已服务=60 DNS失败=70 建连=100 目标失败=110 "
       "非DNS UDP丢弃=120 VM字节↑=130 ↓=140 经节点字节↑=1048576 ↓=1023",
       "FWD入 250 / TCP重定向 30 / 接受 80 / 建连 100 / 目标失败 110 / DNS 60 / 无节点 280 / 经节点↑1.0M ↓1023B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.diag.String(), c.longText) << c.name;
    EXPECT_EQ(c.diag.Summary(), c.shortText) << c.name;
  }
}

// The counters under their own names, as the gateway's record holds them.
struct DiagTestCounters {
  // The initial values 1 to 25 follow the same order as the got array below, so each field's
  // position plus one is its expected copy.
  std::atomic<std::int64_t> pkts{1}, vmOut{2}, tcpRedirect{3}, tcpReply{4}, dnsQuery{5}, dnsReply{6}, dnsFail{7},
      tcpAccepted{8}, tcpNatMiss{9}, upstreamOK{10}, upstreamFail{11}, udpDropped{12}, nodeUp{13}, nodeDown{14},
      dnsRecv{15}, redirOK{16}, redirFail{17}, replyOK{18}, replyFail{19}, lastIfIdx{20}, lastDir{21}, fwdIn{22},
      fwdOut{23}, fwdDrop{24}, tcpNoNode{25};
};

TEST(Diag, CopiesEachCounterAndSumsTheVMs) {
  DiagTestCounters c;
  Diag d;
  copyCounters(d, c);
  const std::int64_t got[] = {d.pkts,     d.vmOut,     d.tcpRedirect, d.tcpReply,     d.dnsQuery,
                              d.dnsReply, d.dnsFail,   d.tcpAccepted, d.tcpNatMiss,   d.upstreamOK,
                              d.upstreamFail, d.udpDropped, d.nodeUp, d.nodeDown,     d.dnsRecv,
                              d.redirOK,  d.redirFail, d.replyOK,     d.replyFail,    d.lastIfIdx,
                              d.lastDir,  d.fwdIn,     d.fwdOut,      d.fwdDrop,      d.tcpNoNode};
  // got[i] must equal i + 1, so a field that is skipped or copied into the wrong member shows up
  // with its index.
  for (std::size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], static_cast<std::int64_t>(i + 1)) << i;

  // The two VMs' stats are summed field by field: 100 + 5 = 105 into vmUp and 2000 + 7 = 2007 into
  // vmDown. The third field is not checked here.
  const std::map<std::string, Stat> stats = {{"192.168.170.10", {100, 2000, 1}}, {"192.168.170.11", {5, 7, 0}}};
  sumStats(d, stats);
  EXPECT_EQ(d.vmUp, 105);
  EXPECT_EQ(d.vmDown, 2007);
}

TEST(VMStat, AddsBothDirectionsAndCopiesIntoAStat) {
  vmStat s;
  // add accumulates each direction separately, 10 + 1 = 11 and 20 + 2 = 22, while conns is raised
  // on its own, so the expected Stat is {11, 22, 1}.
  s.add(10, 20);
  s.add(1, 2);
  s.conns.fetch_add(1);
  EXPECT_EQ(statOf(s), (Stat{11, 22, 1}));
}

}  // namespace
}  // namespace talvex::vmgw
