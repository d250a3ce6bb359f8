// How the node, import and expiry dialogs open: an owned dialog on the program's window, titled, in
// the UI text font and at its design size, or an error toast on the owner when it cannot be made.
#pragma once

#include <memory>
#include <string_view>

#include "ui/dialogs/win/owned_dialog.hpp"
#include "uikit/geometry.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui::detail {

// What the design size holds the user to: no smaller, or exactly it.
enum class formSizing { minimum, fixed };

// The dialog, `size` (96-DPI units) its first size and its minimum or fixed size; none after the
// toast "无法创建对话框：<why>" on `owner`.
std::unique_ptr<OwnedDialog> newFormDialog(uikit::Window& owner, std::string_view title, int fontPoints,
                                           uikit::Size size, formSizing sizing);

}  // namespace talvex::ui::detail
