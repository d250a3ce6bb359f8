// ScriptedHttpGet: stands in for platform::HttpGet behind a package's GET seam. It answers every
// request with one canned outcome and keeps the requests it was given, so a test can check both
// what the package asked for and what it made of the answer, without a network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "contracts/result.hpp"
#include "platform/tls/http_get.hpp"

namespace talvex::test {

class ScriptedHttpGet {
 public:
  using Outcome = contracts::Result<platform::HttpAnswer>;
  using Getter = platform::HttpGetFunction;

  explicit ScriptedHttpGet(Outcome outcome) : state_(std::make_shared<State>(State{std::move(outcome), {}})) {}

  // An answer as it comes over TLS (1.2 unless told otherwise); the body is handed on uncut.
  static platform::HttpAnswer overTls(int status, std::string body, std::uint16_t version = 0x0303) {
    return platform::HttpAnswer{status, std::move(body), true, version};
  }
  static platform::HttpAnswer withoutTls(int status, std::string body) {
    return platform::HttpAnswer{status, std::move(body), false, 0};
  }

  // The seam's function. It shares the record with this object, so either may outlive the other.
  Getter getter() const {
    return [state = state_](const platform::HttpGetRequest& request) {
      state->requests.push_back(request);
      return state->outcome;
    };
  }

  const std::vector<platform::HttpGetRequest>& requests() const { return state_->requests; }

 private:
  struct State {
    Outcome outcome;
    std::vector<platform::HttpGetRequest> requests;
  };
  std::shared_ptr<State> state_;
};

}  // namespace talvex::test
