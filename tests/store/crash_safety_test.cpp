// A saving process killed at random moments never leaves a state file that opens with an error or
// with a mix of two saves. POSIX only: the saver is a forked copy of this test process.
#include "store/store.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/forked_child.hpp"
#include "support/node_record.hpp"
#include "support/temp_folder.hpp"

namespace talvex::store {
namespace {

using contracts::NodeRecord;

constexpr int kKills = 250;
// Kills are spread over the first few saves of each saver. A save is dominated by its two flushes
// to the disk, whose time varies a lot between machines and builds, so the window starts at three
// saves of this process and follows how many saves the savers actually finish.
constexpr int kSavesPerKillWindow = 3;
constexpr auto kMinKillWindow = std::chrono::microseconds(500);
// A loaded disk can stretch a save's flushes to tens of milliseconds; the window must be able to
// follow, or no saver finishes a save before its kill.
constexpr auto kMaxKillWindow = std::chrono::milliseconds(400);
// The savers start from an empty folder, which must not pick up a legacy database of the machine.
const StoreOptions kNoMigration{.migrateLegacy = nullptr};

enum class Step : std::int32_t { kReady = 0, kStarted = 1, kDone = 2 };
struct Progress {
  Step step;
  std::int32_t generation;
};

// Generation g of the node list: a size that changes from one generation to the next, and every
// node tagged with g, so a file holding parts of two saves cannot pass for either.
std::vector<NodeRecord> generationNodes(int g) {
  std::vector<NodeRecord> nodes;
  const int count = 1 + (g * 7) % 40;
  for (int i = 0; i < count; ++i) {
    nodes.push_back(test::MakeNode({.id = std::to_string(i + 1),
                                    .host = "gen-" + std::to_string(g) + "-" + std::to_string(i),
                                    .port = 1 + g % 65535,
                                    .password = "pw-" + std::to_string(g),
                                    // texts of changing length
                                    .last_health = "h" + std::string(static_cast<std::size_t>(g % 97), 'x')}));
  }
  return nodes;
}

// The generation `nodes` were saved as, or -1 when they match none.
int generationOf(const std::vector<NodeRecord>& nodes) {
  if (nodes.empty()) {
    return -1;
  }
  const std::string& host = nodes.front().Host;
  const std::size_t dash = host.find('-', 4);
  if (!host.starts_with("gen-") || dash == std::string::npos) {
    return -1;
  }
  const int g = std::stoi(host.substr(4, dash - 4));
  return nodes == generationNodes(g) ? g : -1;
}

void report(int fd, Step step, int generation) {
  const Progress p{step, generation};
  // One small write to a pipe is atomic, so a kill never leaves half a record.
  if (::write(fd, &p, sizeof p) != static_cast<ssize_t>(sizeof p)) {
    _exit(4);
  }
}

// The child: continues from the generation on disk and saves the next ones until it is killed.
[[noreturn]] void runSaver(const std::string& path, int fd) {
  auto store = Store::OpenAt(path, kNoMigration);
  if (!store.ok()) {
    _exit(2);
  }
  int g = generationOf((*store)->Snapshot().Nodes);
  report(fd, Step::kReady, g);
  for (;;) {
    ++g;
    report(fd, Step::kStarted, g);
    if (!(*store)->SaveNodes(generationNodes(g)).ok()) {
      _exit(3);
    }
    report(fd, Step::kDone, g);
  }
}

struct Outcome {
  int lastStarted = -1;
  int lastDone = -1;
};

Outcome readProgress(int fd) {
  Outcome out;
  Progress p{};
  while (::read(fd, &p, sizeof p) == static_cast<ssize_t>(sizeof p)) {
    if (p.step != Step::kReady) {
      (p.step == Step::kStarted ? out.lastStarted : out.lastDone) = p.generation;
    }
  }
  return out;
}

TEST(StoreCrashSafety, KilledSaverLeavesTheOldOrTheNewStateNeverAnErrorOrAMix) {
  test::TempFolder folder;
  const std::string path = folder.File("state.json");
  std::chrono::microseconds window{};
  {
    auto seed = Store::OpenAt(path, kNoMigration);
    ASSERT_TRUE(seed.ok());
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE((*seed)->SaveNodes(generationNodes(0)).ok());
    }
    const auto perSave = (std::chrono::steady_clock::now() - before) / 3;
    window = std::chrono::duration_cast<std::chrono::microseconds>(
        std::clamp<std::chrono::steady_clock::duration>(perSave * kSavesPerKillWindow, kMinKillWindow, kMaxKillWindow));
  }
  std::mt19937 random(20240501);
  int onDisk = 0;
  int killedMidSave = 0;
  const auto started = std::chrono::steady_clock::now();

  for (int kill = 0; kill < kKills; ++kill) {
    test::ForkedChild saver([&path](int fd) { runSaver(path, fd); });
    // The clock starts once the saver has opened the store, so the kills fall among its saves.
    Progress ready{};
    ASSERT_TRUE(saver.WaitReady(std::as_writable_bytes(std::span(&ready, 1)))) << "the saver";
    ASSERT_EQ(ready.step, Step::kReady);
    const std::chrono::microseconds delay(std::uniform_int_distribution<std::int64_t>(0, window.count())(random));
    ASSERT_TRUE(saver.KillAfter(delay)) << "the saver";
    const Outcome progress = readProgress(saver.ReadEnd());

    std::vector<std::string> log;
    StoreOptions options = kNoMigration;
    options.log = [&log](std::string_view line) { log.emplace_back(line); };
    auto store = Store::OpenAt(path, options);
    ASSERT_TRUE(store.ok()) << "kill " << kill << ": " << store.error().message();
    EXPECT_TRUE(log.empty()) << "kill " << kill << ": " << log.front();  // the backup was not needed
    const int g = generationOf((*store)->Snapshot().Nodes);
    ASSERT_NE(g, -1) << "kill " << kill << ": the file holds no single save";

    const int startedFrom = onDisk;
    const int before = progress.lastDone >= 0 ? progress.lastDone : startedFrom;
    const bool midSave = progress.lastStarted > progress.lastDone;
    if (midSave) {
      ++killedMidSave;
      EXPECT_TRUE(g == before || g == progress.lastStarted)
          << "kill " << kill << ": generation " << g << ", saved " << before << ", saving " << progress.lastStarted;
    } else {
      EXPECT_EQ(g, before) << "kill " << kill;
    }
    onDisk = g;

    const int finished = progress.lastDone < 0 ? 0 : progress.lastDone - startedFrom;
    if (finished == 0) {
      window = std::min<std::chrono::microseconds>(window * 5 / 4, kMaxKillWindow);
    } else if (finished > kSavesPerKillWindow) {
      window = std::max<std::chrono::microseconds>(window * 4 / 5, kMinKillWindow);
    }
  }

  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d kills, window at last %lld us, %d during a save, last generation %d, %.1f s\n", kKills,
              static_cast<long long>(window.count()), killedMidSave, onDisk, seconds);
  EXPECT_GE(killedMidSave, kKills / 10) << "too few kills landed inside a save to mean anything";
  EXPECT_GT(onDisk, kKills / 10) << "too few saves finished to mean anything";
}

}  // namespace
}  // namespace talvex::store
