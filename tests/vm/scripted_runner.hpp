// ScriptedRunner: a child-process runner that answers from a script instead of starting anything,
// and remembers every run it was asked for.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "contracts/error.hpp"
#include "platform/child_process.hpp"

namespace talvex::vm::test {

struct ScriptedRun {
  std::string program;
  std::vector<std::string> arguments;
  std::chrono::milliseconds limit{0};
};

class ScriptedRunner : public platform::ChildProcessRunner {
 public:
  // The answer to `program` with `arguments`; a run nobody scripted fails as a start failure would.
  void Answer(std::string program, std::vector<std::string> arguments, std::string output, bool ok = true) {
    platform::ChildProcessResult result;
    result.output = std::move(output);
    result.exitCode = ok ? 0 : 1;
    if (!ok) result.status = contracts::Error("exit status 1");
    answers_[{std::move(program), std::move(arguments)}] = std::move(result);
  }

  platform::ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds limit) override {
    std::lock_guard<std::mutex> hold(lock_);
    runs_.push_back({program, arguments, limit});
    const auto found = answers_.find({program, arguments});
    if (found != answers_.end()) return found->second;
    platform::ChildProcessResult missing;
    missing.status = contracts::Error("exec: \"" + program + "\": file does not exist");
    return missing;
  }

  std::vector<ScriptedRun> runs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return runs_;
  }
  std::size_t RunsOf(const std::string& program) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t count = 0;
    for (const ScriptedRun& run : runs_) count += run.program == program ? 1 : 0;
    return count;
  }

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::vector<std::string>>, platform::ChildProcessResult> answers_;
  std::vector<ScriptedRun> runs_;
};

}  // namespace talvex::vm::test
