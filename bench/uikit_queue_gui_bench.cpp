// UiQueue under Wine: the time inside our queue window's handler per call posted while four threads
// post at once (p99), and the time from post to run on an idle window (p99). Wine's message loop, not
// Windows'.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr int kPostsPerThread = 5000;
constexpr int kIdleSamples = 1000;

double P99(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

double Microseconds(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

// Each message the queue's window handles, timed, with the calls it ran.
struct Dispatch {
  int calls = 0;
  std::vector<double> perCall;  // one value per call: its dispatch's time shared out
};

int gCallsRun = 0;  // window thread only
Dispatch* gDispatch = nullptr;

LRESULT CALLBACK TimeDispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                              DWORD_PTR /*data*/) {
  const int before = gCallsRun;
  const Clock::time_point start = Clock::now();
  const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  const double spent = Microseconds(Clock::now() - start);
  const int ran = gCallsRun - before;
  if (gDispatch != nullptr && ran > 0) gDispatch->perCall.insert(gDispatch->perCall.end(), ran, spent / ran);
  return result;
}

}  // namespace

int main() {
  using namespace talvex::uikit;
  Application application({"TALVEX Bench", "UikitQueueBench"});
  Window window;
  const UiQueue queue = window.queue();
  // The queue's message-only window, to time its handler from outside.
  HWND queueWindow = FindWindowExW(HWND_MESSAGE, nullptr, L"UikitQueueBench_Queue", nullptr);
  if (queueWindow == nullptr || !SetWindowSubclass(queueWindow, TimeDispatch, 1, 0)) {
    std::fprintf(stderr, "the queue's window was not found\n");
    return 1;
  }

  // Four threads posting at once.
  Dispatch busy;
  gDispatch = &busy;
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPostsPerThread; ++i) queue.post([] { ++gCallsRun; });
      if (finished.fetch_add(1) + 1 == kThreads) queue.post([] { PostQuitMessage(0); });
    });
  }
  application.run();
  for (std::thread& poster : posters) poster.join();
  gDispatch = nullptr;

  // An idle window: one post at a time, a millisecond apart, each timed from post to run.
  std::vector<double> latencies;
  latencies.reserve(kIdleSamples);
  std::thread poster([&] {
    for (int i = 0; i < kIdleSamples; ++i) {
      const Clock::time_point posted = Clock::now();
      queue.post([&latencies, posted] { latencies.push_back(Microseconds(Clock::now() - posted)); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    queue.post([] { PostQuitMessage(0); });
  });
  application.run();
  poster.join();
  RemoveWindowSubclass(queueWindow, TimeDispatch, 1);

  std::printf("# %zu calls from %d threads, %zu idle posts\n", busy.perCall.size(), kThreads, latencies.size());
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  std::printf("# idle post to run: median %.1f us\n", sorted[sorted.size() / 2]);
  std::printf("BENCH ui_queue_dispatch_us %.2f us\n", P99(busy.perCall));
  std::printf("BENCH ui_queue_p99_us %.1f us\n", P99(latencies));
  return 0;
}
