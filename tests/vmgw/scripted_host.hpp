// A host set-up for the gateway's tests: every tool run is recorded and answered by the test's
// script (success with no output unless told), the GetIpInterfaceEntry read and the interface list
// are the test's too. Copies of setup() share the record; thread-safe, since the forwarding check
// runs on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "contracts/error.hpp"
#include "vmgw/start_seams.hpp"

namespace talvex::vmgw::testing {

struct ToolCall {
  std::string tool;
  std::vector<std::string> arguments;
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

inline platform::ChildProcessResult ranOK(std::string output = {}) {
  platform::ChildProcessResult result;
  result.output = std::move(output);
  result.exitCode = 0;
  return result;
}

inline platform::ChildProcessResult ranFailing(std::string output, std::string error = "exit status 1") {
  platform::ChildProcessResult result;
  result.output = std::move(output);
  result.status = contracts::Error(std::move(error));
  result.exitCode = 1;
  return result;
}

class ScriptedHost {
 public:
  using Answer = std::function<platform::ChildProcessResult(const ToolCall&)>;
  using ForwardingRead = std::function<contracts::Result<bool>(std::uint32_t)>;

  void answerWith(Answer answer) {
    const std::lock_guard lock(state_->mu);
    state_->answer = std::move(answer);
  }
  void readForwardingWith(ForwardingRead read) {
    const std::lock_guard lock(state_->mu);
    state_->forwarding = std::move(read);
  }
  std::vector<ToolCall> calls() const {
    const std::lock_guard lock(state_->mu);
    return state_->calls;
  }
  std::vector<std::uint32_t> forwardingReads() const {
    const std::lock_guard lock(state_->mu);
    return state_->reads;
  }

  HostSetup setup() const {
    HostSetup host;
    host.run = [state = state_](const std::string& tool, const std::vector<std::string>& arguments) {
      Answer answer;
      {
        const std::lock_guard lock(state->mu);
        state->calls.push_back(ToolCall{tool, arguments});
        answer = state->answer;
      }
      return answer ? answer(ToolCall{tool, arguments}) : ranOK();
    };
    host.readForwarding = [state = state_](std::uint32_t ifIdx) -> contracts::Result<bool> {
      ForwardingRead read;
      {
        const std::lock_guard lock(state->mu);
        state->reads.push_back(ifIdx);
        read = state->forwarding;
      }
      if (!read) return contracts::Error("GetIpInterfaceEntry: not scripted");
      return read(ifIdx);
    };
    host.listInterfaces = []() -> contracts::Result<std::vector<platform::NetworkInterface>> {
      return std::vector<platform::NetworkInterface>{};
    };
    return host;
  }

 private:
  struct State {
    std::mutex mu;
    Answer answer;
    ForwardingRead forwarding;
    std::vector<ToolCall> calls;
    std::vector<std::uint32_t> reads;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace talvex::vmgw::testing
