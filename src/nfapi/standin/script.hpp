// The stand-in driver's scripted call results: a small text that a test writes, one line per call,
//   <function> <status> <win32 error>
// for example "nf_registerDriverEx -1 1058", or
//   <function> crash
// for a call that brings the process down inside the DLL, as the vendor's nf_free has been seen to.
// Blank lines and lines starting with "#" are skipped.
// The n-th line of a function gives the result of its n-th call; calls past the last line succeed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvex::nfapi::standin {

struct ScriptedResult {
  std::int32_t status = 0;
  std::uint32_t win32 = 0;
  bool crash = false;  // the call ends the process instead of returning
};

// The result that `script` sets for call number `call` (from 1) of `function`, if any.
std::optional<ScriptedResult> ScriptedResultFor(std::string_view script, std::string_view function, int call);

}  // namespace talvex::nfapi::standin
