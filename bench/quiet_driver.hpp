// A packet-filter driver that takes every call and does nothing, for the window benchmarks' relay.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "nfapi/driver.hpp"

namespace talvex::bench {

class QuietDriver final : public nfapi::Driver {
 public:
  contracts::Status Register() override { return {}; }
  contracts::Status Init(const nfapi::HandlerTable*) override { return {}; }
  contracts::Status SetRules(std::span<const std::uint8_t>) override { return {}; }
  contracts::Status Free() override { return {}; }
  contracts::Status Unregister() override { return {}; }
  std::string DLLPath() const override { return "bench"; }
};

}  // namespace talvex::bench
