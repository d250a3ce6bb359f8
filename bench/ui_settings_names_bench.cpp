// The settings page's save over a large process list: 10,000 typed lines read (parseProcessNames),
// sorted (sortedNames) and made into the profile "保存设置" writes (profileToSave), in custom mode.
//   BENCH settings_names_10k_us   the median of 20 rounds
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "support/temp_folder.hpp"
#include "ui/settings/process_names.hpp"
#include "ui/settings/settings_model.hpp"
#include "ui/state/app_state.hpp"

namespace {

constexpr int kLines = 10000;
constexpr int kRuns = 20;

// Names as users paste them: paths, bare names, comments and blank lines, in every case.
std::string typedLine(int i) {
  const std::string n = std::to_string(i);
  switch (i % 8) {
    case 0: return "C:\\Games\\Game" + n + "\\Game" + n + ".exe";
    case 1: return "# comment " + n;
    case 2: return "";
    case 3: return "  Tool" + n + "  ";
    default: return "process" + n + ".EXE";
  }
}

}  // namespace

int main() {
  talvex::test::TempFolder folder("settings-bench");
  talvex::ui::AppStateOptions options;
  options.statePath = folder.File("state.json");
  options.storeOptions.log = nullptr;
  options.storeOptions.migrateLegacy = nullptr;
  auto opened = talvex::ui::AppState::New(std::move(options));
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().message().c_str());
    return 1;
  }
  std::unique_ptr<talvex::ui::AppState> state = std::move(*opened);
  talvex::contracts::ProfileSettings profile = state->Settings();
  profile.Mode = talvex::contracts::ProxyMode::kCustom;
  if (!state->SaveSettings(profile).ok()) return 1;
  talvex::ui::SettingsModel model(*state, {});
  std::string text;
  for (int i = 0; i < kLines; ++i) text += typedLine(i) + "\r\n";

  std::vector<double> times;
  std::size_t names = 0;
  for (int run = 0; run < kRuns; ++run) {
    model.setEditText(text);
    const auto start = std::chrono::steady_clock::now();
    const talvex::contracts::ProfileSettings saved = model.profileToSave();
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    times.push_back(elapsed.count());
    names = saved.CustomProcessNames.size();
  }
  if (names != static_cast<std::size_t>(kLines / 8 * 6)) {
    std::fprintf(stderr, "%zu names for %d lines\n", names, kLines);
    return 1;
  }
  std::printf("BENCH settings_names_10k_us %.0f us\n", talvex::bench::Median(times));
  return 0;
}
