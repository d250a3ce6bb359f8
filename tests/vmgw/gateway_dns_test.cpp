// The DNS proxy over a scripted listener and a scripted node: the read loop's ends and failures,
// the bounded queue under a burst, the answers made without a server, the servers asked through
// the node and in which order, what is taken of their answers, and the cache.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "dns_builder.hpp"
#include "dns_test_peers.hpp"
#include "gateway_harness.hpp"
#include "gateway_log.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using testing::ScriptedDNSListener;
using testing::ScriptedNodeDNS;
using testing::scriptedRead;
using testing::ServerConduct;

const udp::endpoint kGuestPeer(asio::ip::make_address_v4("192.168.170.10"), 40000);
const udp::endpoint kUnroutedPeer(asio::ip::make_address_v4("192.168.170.12"), 40001);
// Nothing listens there: each direct exchange is refused at once.
const char kRefusingResolver[] = "127.0.0.231";
// Only names handed to the scripted node: nothing is sent to them.
const char kRemoteA[] = "192.0.2.1";
const char kRemoteB[] = "192.0.2.2";
const char kGuestChosen[] = "198.51.100.53";

scriptedRead datagram(DNSBytes bytes, udp::endpoint from = kGuestPeer) { return scriptedRead{{}, std::move(bytes), from}; }
scriptedRead failure(asio::error_code error) { return scriptedRead{error, {}, {}}; }

// A gateway as a run sets it up for the DNS proxy: guest .10 routed, guest .12 not (the two routes
// name different nodes, so no single-node fallback applies); its servers are the scripted node's
// and a refusing direct resolver.
class DNSProxy : public ::testing::Test, public testing::GatewayLog {
 protected:
  void makeGateway(bool remote) {
    GatewayOptions options;
    options.dialNode = node_.dial();
    options.directResolvers = {kRefusingResolver};
    options.remoteResolvers = {kRemoteA, kRemoteB};
    options.dnsClock = [this] { return now_; };
    gateway_ = Gateway::New(std::move(options));
    PacketPathSetup setup;
    setup.gwIP = "192.168.170.1";
    setup.subnet = "192.168.170";
    setup.tcpPort = 7780;
    setup.dnsPort = 5353;
    setup.routes = {Route{"192.168.170.10", testing::nodeAt("127.0.0.2", 1080)},
                    Route{"192.168.170.11", testing::nodeAt("127.0.0.3", 1080)}};
    ASSERT_TRUE(gateway_->SetPacketPathForTest(setup).ok());
    gateway_->SetRemoteDNS(remote);
    gateway_->SetLogger(logger());
  }

  // The packet path's entry for a guest query it redirected here from `chosen`:53.
  void redirectedFrom(const char* chosen, const udp::endpoint& peer = kGuestPeer) {
    natValue value;
    value.fwdIP = {192, 168, 170, 1};
    value.fwdPort = 5353;
    value.replyIP = *parseIPv4Text(chosen);
    value.replyPort = 53;
    gateway_->currentNAT()->put(kProtoUDP, IPv4(peer.address().to_v4().to_bytes()), peer.port(), value);
  }

  // Runs the loop over `listener` until it ends and every answer is sent. The limit only bounds a
  // loop that never ends: the run returns as soon as the work is done. The burst case's 100,001
  // datagrams take 10 s under Wine on their own and more than 30 s beside a parallel test run.
  void run(ScriptedDNSListener& listener) {
    asio::io_context io;
    bool ended = false;
    asio::co_spawn(io, Gateway::dnsLoop(gateway_, listener.socket()), [&](std::exception_ptr failure) {
      EXPECT_FALSE(failure) << "the loop failed";
      ended = true;
    });
    io.run_for(180s);
    listener.finish();
    EXPECT_TRUE(ended) << "the loop did not end";
    EXPECT_EQ(gateway_->DNSTasksForTest(), 0);
  }

  std::vector<ScriptedDNSListener::Sent> answer(std::vector<scriptedRead> script) {
    ScriptedDNSListener listener(gateway_, std::move(script));
    run(listener);
    return listener.sent();
  }

  Stat statOfVM(const std::string& vmIP) const {
    const std::map<std::string, Stat> all = gateway_->Stats();
    const auto it = all.find(vmIP);
    return it == all.end() ? Stat{} : it->second;
  }

  ScriptedNodeDNS node_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::shared_ptr<Gateway> gateway_;
};

// Read failures that belong to one datagram go on at once; others pause first; only the socket's
// closing ends the loop.
struct ReadFailureCase {
  const char* name;
  std::vector<asio::error_code> failures;
  std::chrono::milliseconds leastPause;
};

class DNSLoopReadFailure : public DNSProxy, public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(DNSLoopReadFailure, DoesNotEndTheLoop) {
  const ReadFailureCase& c = GetParam();
  makeGateway(false);
  std::vector<scriptedRead> script;
  for (const asio::error_code& ec : c.failures) script.push_back(failure(ec));
  script.push_back(datagram(testing::dnsQuery(0x4242, "example.com", kDNSTypeAAAA)));
  ScriptedDNSListener listener(gateway_, script);
  const auto before = std::chrono::steady_clock::now();
  run(listener);
  EXPECT_GE(std::chrono::steady_clock::now() - before, c.leastPause);
  EXPECT_EQ(listener.calls(), script.size() + 1) << "the loop ended before the socket closed";
  ASSERT_EQ(listener.sent().size(), 1u) << "the datagram after the failures was not answered";
  EXPECT_EQ(dnsID(listener.sent()[0].answer), 0x4242);
  EXPECT_EQ(gateway_->diag.dnsRecv.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DNSLoopReadFailure,
    ::testing::Values(
        ReadFailureCase{"DatagramTooLong", {asio::error::message_size}, 0ms},
        ReadFailureCase{"AnEarlierAnswersPortClosed", {asio::error::connection_reset, asio::error::connection_refused}, 0ms},
        // 5 + 10 ms over a run of two.
        ReadFailureCase{"OutOfBuffers", {asio::error::no_buffer_space, asio::error::no_memory}, 15ms}),
    [](const ::testing::TestParamInfo<ReadFailureCase>& info) { return std::string(info.param.name); });

TEST_F(DNSProxy, AFiredStopEndsTheLoopAtItsNextRead) {
  makeGateway(false);
  gateway_->FireStopForTest();
  ScriptedDNSListener listener(gateway_, {datagram(testing::dnsQuery(1, "example.com", kDNSTypeAAAA))});
  run(listener);
  EXPECT_EQ(listener.calls(), 1u);
  EXPECT_TRUE(listener.sent().empty());
  EXPECT_EQ(gateway_->diag.dnsRecv.load(), 0);
}

TEST_F(DNSProxy, AnAAAAQueryGetsAnEmptyAnswerWithoutAServerAsked) {
  makeGateway(true);
  const DNSBytes query = testing::dnsQuery(0x1234, "example.com", kDNSTypeAAAA);
  const auto sent = answer({datagram(query)});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, kGuestPeer);
  DNSBytes expected = query;
  expected[2] = 0x81;  // QR, RD kept
  expected[3] = 0x80;  // RA, RCODE 0
  EXPECT_EQ(sent[0].answer, expected);
  EXPECT_TRUE(node_.dialed().empty());
  EXPECT_EQ(gateway_->diag.dnsFail.load(), 0);
  const auto bytes = static_cast<std::int64_t>(query.size());
  EXPECT_EQ(statOfVM("192.168.170.10"), (Stat{bytes, bytes, 0}));
}

TEST_F(DNSProxy, ADatagramShorterThanAHeaderIsCountedAndNotAnswered) {
  makeGateway(false);
  const auto sent = answer({datagram(DNSBytes(11, 0))});
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(gateway_->diag.dnsRecv.load(), 1);
  EXPECT_EQ(gateway_->diag.dnsFail.load(), 0);
}

TEST_F(DNSProxy, ABurstKeepsAtMost1024WaitingAndLaterQueriesAreAnswered) {
  makeGateway(false);
  constexpr std::size_t kBurst = 100000;
  std::vector<scriptedRead> script;
  script.reserve(kBurst + 1);
  for (std::size_t i = 0; i < kBurst; ++i) {
    script.push_back(datagram(testing::dnsQuery(static_cast<std::uint16_t>(i), "example.com", kDNSTypeAAAA)));
  }
  script.push_back(datagram(testing::dnsQuery(0xBEEF, "later.example", kDNSTypeAAAA)));
  // Every answer waits until the burst is read: the slots stay taken and the queue fills.
  ScriptedDNSListener listener(gateway_, script, kBurst);
  run(listener);
  EXPECT_EQ(listener.maxWaiting(), kDNSWaitingMax);
  EXPECT_EQ(gateway_->diag.dnsRecv.load(), static_cast<std::int64_t>(kBurst + 1));
  // The 16 answering and the 1,024 waiting; the rest were dropped, and the later query answered.
  ASSERT_EQ(listener.sent().size(), kDNSSlots + kDNSWaitingMax + 1);
  EXPECT_EQ(dnsID(listener.sent().back().answer), 0xBEEF);
}

// Which servers are asked through the node, in which order, and whose answer the guest gets.
struct RemoteCase {
  const char* name;
  const char* chosen;  // the guest's own server (NAT-redirected), or none
  udp::endpoint peer;
  std::vector<std::pair<std::string, ServerConduct>> servers;
  std::vector<std::string> dialed;
  bool answered;  // else SERVFAIL (the direct resolver refuses)
  int failureLines;
};

class DNSRemote : public DNSProxy, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(DNSRemote, AsksTheServersInOrderAndTakesOnlyAMatchingAnswer) {
  const RemoteCase& c = GetParam();
  makeGateway(true);
  if (c.chosen != nullptr) redirectedFrom(c.chosen, c.peer);
  for (const auto& [server, conduct] : c.servers) node_.set(server, conduct);
  const DNSBytes query = testing::dnsQuery(0x5151, "example.com");
  const auto sent = answer({datagram(query, c.peer)});

  EXPECT_EQ(node_.dialed(), c.dialed);
  ASSERT_EQ(sent.size(), 1u);
  const DNSBytes& got = sent[0].answer;
  EXPECT_EQ(dnsID(got), 0x5151) << "the guest's ID was not restored";
  if (c.answered) {
    EXPECT_EQ(got, testing::answerWithA(query, {203, 0, 113, 7}));
    EXPECT_EQ(gateway_->diag.dnsFail.load(), 0);
  } else {
    EXPECT_EQ(got, dnsServFail(query));
    EXPECT_EQ(gateway_->diag.dnsFail.load(), 1);
  }
  EXPECT_EQ(countLines("DNS 远端解析（经节点 → "), c.failureLines);
}

const std::string kChosen53 = "198.51.100.53:53";
const std::string kRemoteA53 = "192.0.2.1:53";
const std::string kRemoteB53 = "192.0.2.2:53";

INSTANTIATE_TEST_SUITE_P(
    Servers, DNSRemote,
    ::testing::Values(
        RemoteCase{"ThePublicServerTheGuestChoseFirst", kGuestChosen, kGuestPeer,
                   {{kGuestChosen, ServerConduct::kAnswers}}, {kChosen53}, true, 0},
        RemoteCase{"ThenTheRemoteResolversInOrder", kGuestChosen, kGuestPeer,
                   {{kRemoteB, ServerConduct::kAnswers}}, {kChosen53, kRemoteA53, kRemoteB53}, true, 2},
        RemoteCase{"APrivateChoiceIsNotAsked", "192.168.170.1", kGuestPeer,
                   {{kRemoteA, ServerConduct::kAnswers}}, {kRemoteA53}, true, 0},
        RemoteCase{"AGuestAskingTheListenerItself", nullptr, kGuestPeer,
                   {{kRemoteA, ServerConduct::kAnswers}}, {kRemoteA53}, true, 0},
        RemoteCase{"AForeignIDIsIgnored", nullptr, kGuestPeer,
                   {{kRemoteA, ServerConduct::kForeignID}, {kRemoteB, ServerConduct::kAnswers}},
                   {kRemoteA53, kRemoteB53}, true, 0},
        RemoteCase{"AForeignQuestionIsIgnored", nullptr, kGuestPeer,
                   {{kRemoteA, ServerConduct::kForeignQuestion}, {kRemoteB, ServerConduct::kAnswers}},
                   {kRemoteA53, kRemoteB53}, true, 0},
        RemoteCase{"ALengthOf5000IsRefused", nullptr, kGuestPeer,
                   {{kRemoteA, ServerConduct::kLength5000}, {kRemoteB, ServerConduct::kAnswers}},
                   {kRemoteA53, kRemoteB53}, true, 1},
        // Then the direct resolvers, which refuse here.
        RemoteCase{"EveryNodeExchangeFails", nullptr, kGuestPeer, {}, {kRemoteA53, kRemoteB53}, false, 2},
        RemoteCase{"AGuestWithoutARouteGoesDirect", nullptr, kUnroutedPeer,
                   {{kRemoteA, ServerConduct::kAnswers}}, {}, false, 0}),
    [](const ::testing::TestParamInfo<RemoteCase>& info) { return std::string(info.param.name); });

TEST_F(DNSProxy, ARefusedLengthIsLoggedWithTheLength) {
  makeGateway(true);
  node_.set(kRemoteA, ServerConduct::kLength5000);
  answer({datagram(testing::dnsQuery(7, "example.com"))});
  EXPECT_TRUE(logged("DNS 远端解析（经节点 → 192.0.2.1）失败：DNS over TCP 应答长度异常: 5000"));
  EXPECT_TRUE(logged("DNS 远端解析（经节点 → 192.0.2.2）失败：连接节点失败: scripted refusal"));
}

TEST_F(DNSProxy, AnswersAreCountedUnderTheRoutesVM) {
  makeGateway(true);
  node_.set(kRemoteA, ServerConduct::kAnswers);
  const DNSBytes query = testing::dnsQuery(9, "example.com");
  const auto sent = answer({datagram(query)});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(statOfVM("192.168.170.10"),
            (Stat{static_cast<std::int64_t>(query.size()), static_cast<std::int64_t>(sent[0].answer.size()), 0}));
}

TEST_F(DNSProxy, AnAnswerIsServedFromTheCacheFor60SecondsWithEachGuestsID) {
  makeGateway(true);
  node_.set(kRemoteA, ServerConduct::kAnswers);
  const auto first = answer({datagram(testing::dnsQuery(1, "Example.com")), datagram(testing::dnsQuery(2, "example.COM"))});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(node_.dialed().size(), 1u) << "the second query was not served from the cache";
  EXPECT_EQ(dnsID(first[1].answer), 2);

  now_ += 59s;
  answer({datagram(testing::dnsQuery(3, "example.com"))});
  EXPECT_EQ(node_.dialed().size(), 1u);
  now_ += 1s;
  const auto later = answer({datagram(testing::dnsQuery(4, "example.com"))});
  EXPECT_EQ(node_.dialed().size(), 2u) << "an expired answer was served";
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(dnsID(later[0].answer), 4);
}

TEST_F(DNSProxy, The513thNameEmptiesTheCacheFirst) {
  makeGateway(true);
  node_.set(kRemoteA, ServerConduct::kAnswers);
  std::vector<scriptedRead> script;
  for (int i = 0; i < 512; ++i) script.push_back(datagram(testing::dnsQuery(1, "n" + std::to_string(i) + ".example")));
  answer(script);
  EXPECT_EQ(gateway_->DNSCacheSizeForTest(), 512u);
  answer({datagram(testing::dnsQuery(1, "n0.example"))});
  EXPECT_EQ(node_.dialed().size(), 512u) << "a cached name was asked again";
  answer({datagram(testing::dnsQuery(1, "n512.example"))});
  EXPECT_EQ(gateway_->DNSCacheSizeForTest(), 1u);
  answer({datagram(testing::dnsQuery(1, "n0.example"))});
  EXPECT_EQ(node_.dialed().size(), 514u);
}

// An answer too long for one packet of the host-only link: intact to a guest that asked the
// listener, header and question with TC set to one whose query the packet path redirected.
struct LongAnswerCase {
  const char* name;
  bool redirected;
};

class DNSLongAnswer : public DNSProxy, public ::testing::WithParamInterface<LongAnswerCase> {};

TEST_P(DNSLongAnswer, FitsThePath) {
  makeGateway(true);
  if (GetParam().redirected) redirectedFrom("192.168.170.1");
  node_.set(kRemoteA, ServerConduct::kAnswersLong);
  const DNSBytes query = testing::dnsQuery(0x7777, "big.example");
  const DNSBytes whole = testing::longAnswer(query, 180);
  ASSERT_GT(whole.size(), kNATPathAnswerMax);
  const auto sent = answer({datagram(query)});
  ASSERT_EQ(sent.size(), 1u);
  if (!GetParam().redirected) {
    EXPECT_EQ(sent[0].answer, whole);
    return;
  }
  DNSBytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(query.size()));
  truncated[2] |= 0x02;  // TC
  truncated[7] = 0;      // ANCOUNT
  EXPECT_EQ(sent[0].answer, truncated);
  EXPECT_EQ(statOfVM("192.168.170.10").DownBytes, static_cast<std::int64_t>(truncated.size()));
}

INSTANTIATE_TEST_SUITE_P(Paths, DNSLongAnswer,
                         ::testing::Values(LongAnswerCase{"AskingTheListener", false},
                                           LongAnswerCase{"RedirectedByThePacketPath", true}),
                         [](const ::testing::TestParamInfo<LongAnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::vmgw
