// One UiButton paint into a memory device context at 144 DPI, its fonts already cached: the median
// time inside our paint over many rounds. Wine's GDI, not Windows'.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_stats.hpp"
#include "gui_pump.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDpi = 144;
constexpr int kRounds = 3000;

}  // namespace

int main() {
  using namespace talvex;
  uikit::Application application({"TALVEX Bench", "UiThemeBench"}, {ui::paintWidgetStartup()});
  uikit::Window window;
  window.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical).setMargins({8, 8, 8, 8}));
  auto made = ui::newUIButton(window, "确定", 88, 34, true);
  if (!made.ok()) {
    std::fprintf(stderr, "no button: %s\n", made.error().message().c_str());
    return 1;
  }
  ui::UiButton& button = **made;
  window.setBounds({40, 40, 300, 200});
  window.setVisible(true);
  // As the system announces a move to a 144-DPI monitor: the window lays the button out at 144.
  RECT suggested{40, 40, 40 + 450, 40 + 300};
  SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(kDpi, kDpi), reinterpret_cast<LPARAM>(&suggested));
  bench::PumpMessages();

  RECT client{};
  GetClientRect(button.handle(), &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);

  button.paint(dc, client, kDpi);  // makes and caches the font
  std::vector<double> rounds;
  rounds.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const Clock::time_point start = Clock::now();
    button.paint(dc, client, kDpi);
    GdiFlush();
    rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  std::printf("# button %ldx%ld px at %d DPI, %d rounds\n", client.right, client.bottom, kDpi, kRounds);
  std::printf("BENCH button_paint_us %.1f us\n", bench::Median(rounds));
  return 0;
}
