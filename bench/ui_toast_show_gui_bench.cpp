// One showToast while a toast is already shown: the median time inside our code (fold to one line,
// measure, move, repaint request and timer restart) over many rounds. Wine's USER and GDI, not
// Windows'.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "gui_pump.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 2000;

}  // namespace

int main() {
  using namespace talvex;
  uikit::Application application({"TALVEX Bench", "UiToastBench"}, {ui::paintWidgetStartup()});
  uikit::Window window;
  window.setBounds({40, 40, 800, 600});
  window.setVisible(true);
  bench::PumpMessages();
  ui::showToast(window, "节点测试完成", ui::toastSuccess);  // makes the toast window
  bench::PumpMessages();
  if (ui::ensureToastWindow() == nullptr) {
    std::fprintf(stderr, "no toast window\n");
    return 1;
  }

  const std::string texts[] = {"节点测试完成：12 个可用", "保存失败：磁盘已满\r\n请清理后重试"};
  std::vector<double> rounds;
  rounds.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const Clock::time_point start = Clock::now();
    ui::showToast(window, texts[i % 2], i % 2 == 0 ? ui::toastInfo : ui::toastError);
    rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    bench::PumpMessages();  // the repaint, outside the measure
  }
  // The text's measure alone (a font made and deleted each time), for the reader of the figure.
  std::vector<double> measures;
  measures.reserve(kRounds / 4);
  for (int i = 0; i < kRounds / 4; ++i) {
    const Clock::time_point start = Clock::now();
    (void)ui::toastTextPixels(texts[i % 2], window.dpi());
    measures.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::printf("# %d shows over a shown toast at %d DPI; the text's measure alone %.1f us\n", kRounds, window.dpi(),
              bench::Median(measures));
  std::printf("BENCH toast_show_us %.1f us\n", bench::Median(rounds));
  return 0;
}
