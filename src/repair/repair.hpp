// Network repair: four fixed steps that undo common damage to the network stack (the Winsock
// catalogue, the WinHTTP proxy, the DNS cache, IPv6 switched off in the registry), and the
// numbered summary the settings page shows. Every step runs, whatever the ones before it did.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/result.hpp"
#include "platform/child_process.hpp"

namespace talvex::repair {

// One planned step: a program run (Command, a full path, with Args), or the registry change.
struct Step {
  std::string Name;
  std::string Command;  // empty for the registry step
  std::vector<std::string> Args;
  bool Registry = false;
};

// The outcome of one step.
struct Result {
  std::string Name;
  // The program's standard output and error together, without surrounding white space; for the
  // registry step, its message.
  std::string Output;
  // Set only when a program could not be run, ended with a failure or hung; never for the
  // registry step, whose failures are its message.
  std::optional<contracts::Error> Err;
};

// How long one program may run before its tree is ended: netsh can hang on a damaged stack, and
// the settings page waits for the whole run.
inline constexpr std::chrono::milliseconds kToolLimit{120000};
// The most of one outcome the summary shows; the toast that shows it is a few lines high.
inline constexpr std::size_t kSummaryOutcomeCap = 1024;

// What the steps reach the system through, so tests can hand in a runner, a tool folder and a
// registry of their own.
struct Host {
  // Runs netsh.exe and ipconfig.exe; null means every program step fails to start.
  std::shared_ptr<platform::ChildProcessRunner> runner;
  // The folder the programs are taken from (the system's tool folder).
  std::string toolFolder;
  // Sets a REG_DWORD below HKEY_LOCAL_MACHINE, failing as winapi::SetRegistryDword does (codes
  // kRegistryOpenFailedCode and kRegistryWriteFailedCode); null reads as a key that refused.
  std::function<contracts::Status(std::string_view key, std::string_view value, std::uint32_t data)> setMachineDword;
  std::chrono::milliseconds toolLimit = kToolLimit;
};

// The four steps, with the programs taken from `toolFolder`.
std::vector<Step> Plan(std::string_view toolFolder);
// Each step of Plan(host.toolFolder) in order, one result per step. Blocks the caller until the
// last program has ended (each at most host.toolLimit); the programs run one after another.
std::vector<Result> Run(const Host& host);

// The system's host: the platform's runner (ending a tree with winapi::KillTree where it has no
// job object), the system's tool folder (System32, or Sysnative for the 32-bit build on a 64-bit
// Windows; never read from the environment) and winapi::SetRegistryDword. Windows builds only, as
// are Plan() and Run() below: the definitions live in win/system_host.cpp.
Host SystemHost();
// Plan and Run with SystemHost().
std::vector<Step> Plan();
std::vector<Result> Run();

// One line per result, "1. <name> —— <outcome>": "失败：" and the error's text when there is an
// error, else the output, or "成功" when it is empty. No line end after the last line. An outcome
// keeps at most kSummaryOutcomeCap bytes (cut at a character, then "…") and loses its NUL bytes,
// which would end the text early in every window that shows it.
std::string Summary(const std::vector<Result>& results);

}  // namespace talvex::repair
