// A Driver for tests: scripted registration results and a record of what it was asked to do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nfapi/driver.hpp"

namespace talvex::nfapi {

class FakeDriver final : public Driver {
 public:
  // Results of the successive Register calls; calls past the end succeed.
  std::vector<contracts::Status> registrations;
  int registerCalls = 0;
  const HandlerTable* table = nullptr;
  std::vector<std::vector<std::uint8_t>> ruleBlocks;

  contracts::Status Register() override {
    const std::size_t call = static_cast<std::size_t>(registerCalls++);
    return call < registrations.size() ? registrations[call] : contracts::Status();
  }
  contracts::Status Init(const HandlerTable* handlers) override {
    table = handlers;
    return {};
  }
  contracts::Status SetRules(std::span<const std::uint8_t> block) override {
    ruleBlocks.emplace_back(block.begin(), block.end());
    return {};
  }
  contracts::Status Free() override {
    table = nullptr;
    return {};
  }
  contracts::Status Unregister() override { return {}; }
  std::string DLLPath() const override { return "fake"; }
};

}  // namespace talvex::nfapi
