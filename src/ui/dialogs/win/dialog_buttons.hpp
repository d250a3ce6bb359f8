// The row of dialog buttons: "取消" and the OK button pushed to the right end of a row at the
// dialog's bottom. "取消" cancels the dialog; the OK button calls the handler (which decides whether
// to accept) and is the default button, so Enter presses it. Window thread only.
#pragma once

#include <functional>
#include <string_view>

#include "uikit/geometry.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/push_button.hpp"

namespace talvex::ui {

struct DialogButtons {
  uikit::PushButton* ok = nullptr;      // none when it could not be made
  uikit::PushButton* cancel = nullptr;  // none when it could not be made
};

inline constexpr std::string_view kCancelText = "取消";

// A row in `dialog` (horizontal, spacing 10, `margins`, centred vertically) holding a greedy spacer,
// "取消" and the OK button, both fixed at width × height units; with `leadingSpacer`, a vertically
// greedy spacer goes into the dialog first and pushes the row to the bottom. Both none when the
// row cannot be made.
DialogButtons dialogButtonsWithMetrics(uikit::Dialog& dialog, std::string_view okText, std::function<void()> onOk,
                                       uikit::Margins margins, int width, int height, bool leadingSpacer);

// Margins 24, 14, 24, 18, buttons 88 × 32, pushed to the bottom.
DialogButtons dialogButtons(uikit::Dialog& dialog, std::string_view okText, std::function<void()> onOk);
// Margins 18, 6, 18, 10, buttons 84 × 28, right below what comes before.
DialogButtons dialogButtonsCompact(uikit::Dialog& dialog, std::string_view okText, std::function<void()> onOk);

}  // namespace talvex::ui
