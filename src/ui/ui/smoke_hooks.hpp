// The environment hooks of unattended runs (test and smoke runs of the window program): which page
// shows first, when the VM configuration starts, when the window closes without asking, whether the
// add-node dialog opens. Parsing is portable; readSmokeHooks reads the environment once, during the
// start. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvex::ui {

inline constexpr std::string_view kSmokePageVariable = "TALVEX_SMOKE_PAGE";
inline constexpr std::string_view kSmokeVmConfigVariable = "TALVEX_SMOKE_VMCONFIG";
inline constexpr std::string_view kSmokeExitVariable = "TALVEX_SMOKE_EXIT";
inline constexpr std::string_view kSmokeDialogVariable = "TALVEX_SMOKE_DIALOG";

// The unattended close waits at most this long.
inline constexpr int kSmokeExitMaxSeconds = 600;
// Delays whose milliseconds a 32-bit timer still holds.
inline constexpr int kSmokeDelayMaxSeconds = 2'147'483;

// A whole number: an optional sign and decimal digits, nothing around them; nothing for any other
// text or one beyond 64 bits.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

// The page shown first: a whole number n with 0 ≤ n < pageCount, untrimmed (" 1" is no number).
std::optional<int> smokePageFrom(std::string_view value, int pageCount);
// Seconds until the VM configuration starts: a whole number from 1 to kSmokeDelayMaxSeconds,
// untrimmed; 0 for none.
int smokeVmConfigSecondsFrom(std::string_view value);
// Seconds until the window closes unasked: the trimmed value as a whole number from 1 to 600; 0 for
// none.
int smokeExitSecondsFrom(std::string_view value);
// Whether the add-node dialog opens: the value is exactly "node".
bool smokeNodeDialogFrom(std::string_view value);

struct SmokeHooks {
  std::optional<int> page;
  int vmConfigSeconds = 0;
  int exitSeconds = 0;
  bool nodeDialog = false;
};

// The four variables, each parsed as above. Only the variables count: no file of the temporary
// folder (which any program could write) closes the window.
SmokeHooks readSmokeHooks(int pageCount);

// TALVEX_SMOKE_EXIT's seconds (smokeExitSecondsFrom); 0 for none.
int smokeExitSeconds();

}  // namespace talvex::ui
