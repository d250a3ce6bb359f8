// A repair host over a scripted runner and a scripted registry: each program answers as the
// test says, every run and every registry write is remembered.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "contracts/error.hpp"
#include "platform/child_process.hpp"
#include "repair/repair.hpp"

namespace talvex::repair::test {

inline constexpr char kToolFolder[] = "C:\\Windows\\System32";
inline constexpr char kNetsh[] = "C:\\Windows\\System32\\netsh.exe";
inline constexpr char kIpconfig[] = "C:\\Windows\\System32\\ipconfig.exe";

// The arguments of the three program steps.
inline const std::vector<std::string> kWinsock = {"winsock", "reset"};
inline const std::vector<std::string> kWinHttp = {"winhttp", "reset", "proxy"};
inline const std::vector<std::string> kFlushDns = {"/flushdns"};

struct ScriptedRun {
  std::string program;
  std::vector<std::string> arguments;
  std::chrono::milliseconds limit{0};
};

class ScriptedRunner : public platform::ChildProcessRunner {
 public:
  // The answer to `program` with `arguments`; an unscripted run succeeds silently.
  void Answer(const std::string& program, std::vector<std::string> arguments, platform::ChildProcessResult result) {
    answers_[{program, std::move(arguments)}] = std::move(result);
  }
  // Runs of `program` with `arguments` throw instead of answering.
  void Throw(const std::string& program, std::vector<std::string> arguments) {
    throwing_.push_back({program, std::move(arguments)});
  }

  platform::ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds limit) override {
    runs_.push_back({program, arguments, limit});
    for (const auto& thrower : throwing_) {
      if (thrower.first == program && thrower.second == arguments) throw std::runtime_error("runner broke");
    }
    const auto found = answers_.find({program, arguments});
    if (found != answers_.end()) return found->second;
    platform::ChildProcessResult silent;
    silent.exitCode = 0;
    return silent;
  }

  const std::vector<ScriptedRun>& runs() const { return runs_; }

 private:
  std::map<std::pair<std::string, std::vector<std::string>>, platform::ChildProcessResult> answers_;
  std::vector<std::pair<std::string, std::vector<std::string>>> throwing_;
  std::vector<ScriptedRun> runs_;
};

struct RegistryWrite {
  std::string key;
  std::string value;
  std::uint32_t data = 0;
};

// A host whose runner and registry the test scripts; `registryAnswer` is what every write returns.
struct ScriptedHost {
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  std::vector<RegistryWrite> writes;
  std::optional<contracts::Error> registryAnswer;

  // Valid while this lives.
  Host host() {
    Host made;
    made.runner = runner;
    made.toolFolder = kToolFolder;
    made.setMachineDword = [this](std::string_view key, std::string_view value,
                                  std::uint32_t data) -> contracts::Status {
      writes.push_back({std::string(key), std::string(value), data});
      if (registryAnswer) return *registryAnswer;
      return {};
    };
    return made;
  }
};

inline platform::ChildProcessResult ranWith(std::string output, int exitCode = 0,
                                            std::optional<contracts::Error> error = std::nullopt) {
  platform::ChildProcessResult result;
  result.output = std::move(output);
  result.exitCode = exitCode;
  if (error) result.status = std::move(*error);
  return result;
}

}  // namespace talvex::repair::test
