// GatewayNetnsFixture: the set-up the gateway's namespace cases share. SetUp makes the guest
// namespace and the TUN diverter between it and the host namespace (the case skips, saying why,
// without root or /dev/net/tun); the case starts its gateway over them with `netnsOptions`.
// TearDown counts leaked guest packets, checks the case's tasks have ended, stops the gateway and
// waits for it to go with its last task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "dataplane/dialer/node_config.hpp"
#include "gateway_log.hpp"
#include "scripted_host.hpp"
#include "support/netns.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw::testing {

// A node on the host namespace's loopback, named after its port.
inline dataplane::NodeConfig loopbackNode(std::uint16_t port) {
  dataplane::NodeConfig node;
  node.ID = "n" + std::to_string(port);
  node.Host = "127.0.0.1";
  node.Port = port;
  return node;
}

class GatewayNetnsFixture : public ::testing::Test, public GatewayLog {
 protected:
  void SetUp() override {
    TALVEX_REQUIRE_NETNS();
    auto guest = test::GuestNamespace::Create();
    ASSERT_TRUE(guest.ok()) << guest.error().message();
    guest_.emplace(std::move(guest).value());
    auto diverter = test::TunDiverter::Create(*guest_);
    ASSERT_TRUE(diverter.ok()) << diverter.error().message();
    tun_ = std::move(diverter).value();
    host_.answerWith(toolAnswers());
  }

  void TearDown() override {
    // Counted while the handles are open: once closed, the guest's last segments have none to take them.
    if (tun_ && countsLeaks()) {
      EXPECT_EQ(tun_->Leaks(), 0u) << "a guest packet went past every handle";
    }
    if (gateway_) {
      EXPECT_TRUE(tasksEnded()) << "a task of the case was left";
      gateway_->Stop();
    }
    // The links go with the diverter, which the gateway holds until its last task has let go.
    const std::weak_ptr<Gateway> freed = gateway_;
    gateway_.reset();
    EXPECT_TRUE(eventually([&] { return freed.expired(); })) << "the gateway outlived its tasks";
    tun_.reset();
  }

  // What the host's tools answer: every run succeeds.
  virtual ScriptedHost::Answer toolAnswers() const {
    return [](const ToolCall&) { return ranOK(); };
  }
  // Before Stop: the tasks the case's gateway parts run have all ended.
  virtual bool tasksEnded() const { return true; }
  virtual bool countsLeaks() const { return true; }

  // The gateway's options over the TUN diverter and the scripted host.
  GatewayOptions netnsOptions() {
    GatewayOptions options;
    options.diverters = [tun = tun_]() -> contracts::Result<std::shared_ptr<Diverter>> {
      return std::shared_ptr<Diverter>(tun);
    };
    options.host = host_.setup();
    return options;
  }

  Stat guestStat() const {
    const std::map<std::string, Stat> all = gateway_->Stats();
    const auto it = all.find(test::TunDiverter::kGuestAddress);
    return it == all.end() ? Stat{} : it->second;
  }

  std::optional<test::GuestNamespace> guest_;
  std::shared_ptr<test::TunDiverter> tun_;  // after guest_: goes first
  ScriptedHost host_;
  std::shared_ptr<Gateway> gateway_;
};

}  // namespace talvex::vmgw::testing
