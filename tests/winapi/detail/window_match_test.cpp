/*
 * Checks findProcessWindow, which picks a window handle from rows in enumeration order. Only
 * visible windows with non-empty titles qualify. Process 0 means any owner. A hint is trimmed,
 * lower-cased and matched as a substring of the title, ignoring case. If a hint is given and none
 * of the process's windows matches it, the search falls back to every process. A blank hint counts
 * as none and disables that fallback.
 */
#include "winapi/detail/window_match.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvex::winapi::detail {
namespace {

// In enumeration order: {hwnd, owner, visible, title}.
const std::vector<WindowRow> kWindows = {
    {1, 100, true, "Main Window"},
    {2, 100, false, "Hidden Helper"},
    {4, 200, true, ""},
    {3, 200, true, "MuMu Player"},
    {5, 300, true, "LDPlayer 1"},
    {6, 400, false, "Invisible Player"},
};

struct FindCase {
  const char* what;
  std::uint32_t pid;
  const char* hint;
  std::optional<std::uintptr_t> hwnd;
};

// Traced: for process 999 and hint "player", no window belongs to 999, so the fallback scans in
// order. Window 3 "MuMu Player" comes before 5, and 6 is invisible, so the answer is 3. For
// process 200, window 4 is skipped as untitled.
const FindCase kFinds[] = {
    {"the process's visible titled window", 100, "", 1},
    {"a hint matches the title ignoring case", 100, "main", 1},
    {"the hint is trimmed and lower-cased first", 100, "  MAIN  ", 1},
    {"an untitled window is passed over", 200, "", 3},
    {"a hint matching no window of the process falls back to any process", 100, "mumu", 3},
    {"the fallback takes the first match in enumeration order", 999, "player", 3},
    {"an invisible window never matches, even on the fallback", 100, "hidden", std::nullopt},
    {"no hint means no fallback to other processes", 999, "", std::nullopt},
    {"process 0 and no hint takes the first visible titled window", 0, "", 1},
    {"process 0 with a hint searches every process", 0, "LDPLAYER", 5},
    {"a hint nobody matches", 0, "nothing", std::nullopt},
    {"a blank hint counts as none", 200, " \t", 3},
};

TEST(FindProcessWindow, PicksByOwnerVisibilityTitleAndHint) {
  for (const FindCase& c : kFinds) {
    EXPECT_EQ(findProcessWindow(kWindows, c.pid, c.hint), c.hwnd) << c.what;
  }
}

TEST(FindProcessWindow, FindsNothingWithoutWindows) {
  EXPECT_EQ(findProcessWindow({}, 0, ""), std::nullopt);
}

}  // namespace
}  // namespace talvex::winapi::detail
