// FakeToolFolder: a temporary folder of fake external tools for the Windows tests of the tool runner
// and its callers (the VM scan, the gateway's host set-up, the diagnostics). One program
// (fake_tool/fake_tool_main.cpp) is planted under each tool's name; the test writes what each
// argument list answers and reads back every argument list the tools got. Windows builds only;
// a test target gets the fake beside its binary with talvex_use_fake_tool(<target>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.hpp"

namespace talvex::test {

// One answer of a fake tool.
struct FakeStep {
  std::string output;          // bytes written to standard output, `repeat` times
  std::size_t repeat = 1;
  std::string errorOutput;     // bytes written to standard error after that
  int exitCode = 0;
  int delayMs = 0;             // waited before writing anything
  bool hang = false;           // start a child of its own, write the output and never end
};

// One call a fake tool got: its own file name in lower case and its arguments after the program.
struct FakeCall {
  std::string tool;
  std::vector<std::string> arguments;
  std::uint32_t pid = 0;
  std::uint32_t childPid = 0;  // the child a hanging step started, 0 for none
};

class FakeToolFolder {
 public:
  FakeToolFolder();
  FakeToolFolder(const FakeToolFolder&) = delete;
  FakeToolFolder& operator=(const FakeToolFolder&) = delete;

  // Copies the fake into the folder as `toolName` ("vmrun.exe") and gives its full path.
  std::string Plant(std::string_view toolName);
  // The folder (UTF-8, backslashes), to hand to the code under test as its tool folder.
  std::string Folder() const { return folder_.Text(); }
  std::string PathOf(std::string_view toolName) const { return folder_.File(toolName); }

  // Calls of `tool` (any tool when none) with exactly `arguments` (any when none) answer with
  // `steps` in turn, the last one again once they run out. Rules are tried in the order added.
  void Answer(std::optional<std::string> tool, std::optional<std::vector<std::string>> arguments,
              std::vector<FakeStep> steps);
  // What a call no rule matches answers; without it such a call exits with code 99.
  void AnswerOtherwise(FakeStep step);

  // Every call so far, in the order they were made.
  std::vector<FakeCall> Calls() const;

 private:
  void save() const;

  TempFolder folder_;
  std::string rules_ = "[]";  // the scenario's rules, as JSON text
  std::optional<std::string> otherwise_;
};

// The fake program beside the running test binary.
std::string FakeToolExecutable();

}  // namespace talvex::test
