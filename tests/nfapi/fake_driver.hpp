// A Driver for tests: scripted results and a record of what it was asked to do.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nfapi/driver.hpp"

namespace talvex::nfapi {

class FakeDriver final : public Driver {
 public:
  // Results of the successive Register and SetRules calls; calls past the end succeed.
  std::vector<contracts::Status> registrations;
  std::vector<contracts::Status> ruleResults;
  contracts::Status unregistration;
  // Called first in every call with the call's name ("Register", "Init", "SetRules", "Free",
  // "Unregister"), for tests that look at the world as the driver would find it.
  std::function<void(std::string_view call)> onCall;

  int registerCalls = 0;
  int freeCalls = 0;
  int unregisterCalls = 0;
  const HandlerTable* table = nullptr;
  std::vector<std::vector<std::uint8_t>> ruleBlocks;

  contracts::Status Register() override {
    called("Register");
    const std::size_t call = static_cast<std::size_t>(registerCalls++);
    return call < registrations.size() ? registrations[call] : contracts::Status();
  }
  contracts::Status Init(const HandlerTable* handlers) override {
    called("Init");
    table = handlers;
    return {};
  }
  contracts::Status SetRules(std::span<const std::uint8_t> block) override {
    called("SetRules");
    const std::size_t call = ruleBlocks.size();
    ruleBlocks.emplace_back(block.begin(), block.end());
    return call < ruleResults.size() ? ruleResults[call] : contracts::Status();
  }
  contracts::Status Free() override {
    called("Free");
    ++freeCalls;
    table = nullptr;
    return {};
  }
  contracts::Status Unregister() override {
    called("Unregister");
    ++unregisterCalls;
    return unregistration;
  }
  std::string DLLPath() const override { return "fake"; }

 private:
  void called(std::string_view call) {
    if (onCall) {
      onCall(call);
    }
  }
};

}  // namespace talvex::nfapi
