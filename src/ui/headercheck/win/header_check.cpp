#include "ui/headercheck/win/header_check.hpp"

#include <windows.h>

#include <commctrl.h>

#include "contracts/format.hpp"
#include "ui/headercheck/header_check_geometry.hpp"
#include "ui/ui/ui_trace.hpp"
#include "uikit/dpi.hpp"

namespace talvex::ui {
namespace {

constexpr UINT_PTR kHeaderCheckSubclass = 0x48434B;  // "HCK"

LRESULT CALLBACK headerCheckProc(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR /*subclass*/,
                                 DWORD_PTR check) {
  auto* self = reinterpret_cast<headerCheck*>(check);
  if (self != nullptr) {
    if (const std::optional<std::intptr_t> answer = self->headerMessage(id, wParam)) return *answer;
  }
  // DefSubclassProc function (commctrl.h): the header's own procedure, and the table's hook on it.
  return DefSubclassProc(window, id, wParam, lParam);
}

}  // namespace

uikit::WindowHandle normalListView(const uikit::TableView* table) {
  return table == nullptr ? nullptr : table->listView();
}

headerCheck::headerCheck(uikit::TableView& table, uikit::WindowHandle lv, uikit::WindowHandle hdr,
                         std::function<void(bool)> onChange)
    : table_(&table), lv_(lv), hdr_(hdr), onChange_(std::move(onChange)) {}

headerCheck::~headerCheck() {
  // The header may already be gone with its window; a live one must not call into a freed check.
  if (hooked_ && IsWindow(hdr_)) RemoveWindowSubclass(hdr_, headerCheckProc, kHeaderCheckSubclass);
  if (button_ != nullptr && IsWindow(button_)) DestroyWindow(button_);
}

void headerCheck::setState(int state) {
  if (button_ == nullptr || state == state_) return;
  state_ = state;
  uiTrace(contracts::Format("headercheck setState=%v", state));
  const WPARAM check = state == kHeaderCheckTicked ? BST_CHECKED
                       : state == kHeaderCheckMixed ? BST_INDETERMINATE
                                                    : BST_UNCHECKED;
  // BM_SETCHECK message: a three-state button shows the indeterminate look for BST_INDETERMINATE.
  SendMessageW(button_, BM_SETCHECK, check, 0);
}

void headerCheck::sync() {
  if (button_ == nullptr || hdr_ == nullptr || lv_ == nullptr) return;
  RECT client{};
  GetClientRect(hdr_, &client);
  // LVM_GETCOLUMNWIDTH message: column 0's width in pixels.
  const auto column = static_cast<int>(SendMessageW(lv_, LVM_GETCOLUMNWIDTH, 0, 0));
  const headerCheckPlace place = headerCheckPlacement(table_->dpi(), column, client.bottom - client.top);
  if (place.x == lastX_ && place.y == lastY_ && place.side == lastW_ && place.side == lastH_) return;
  lastX_ = place.x;
  lastY_ = place.y;
  lastW_ = place.side;
  lastH_ = place.side;
  SetWindowPos(button_, nullptr, place.x, place.y, place.side, place.side, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<std::intptr_t> headerCheck::headerMessage(unsigned id, std::uintptr_t wParam) {
  if (id == WM_SIZE) {
    sync();
    return std::nullopt;
  }
  if (id != WM_COMMAND) return std::nullopt;
  const int control = LOWORD(wParam);
  const int code = HIWORD(wParam);
  uiTrace(contracts::Format("headercheck WM_COMMAND id=%v code=%v", control, code));
  if (control != kHeaderCheckID || code != BN_CLICKED) return std::nullopt;
  const int prior = state_;
  setState(headerCheckClicked(prior));
  if (onChange_) onChange_(headerCheckClickFlag(prior));
  return 0;
}

std::unique_ptr<headerCheck> attachHeaderCheck(uikit::TableView* table, std::function<void(bool)> onChange) {
  if (table == nullptr) return nullptr;
  HWND lv = normalListView(table);
  if (lv == nullptr) return nullptr;
  // LVM_GETHEADER message.
  auto* hdr = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
  if (hdr == nullptr) return nullptr;
  auto check = std::make_unique<headerCheck>(*table, lv, hdr, std::move(onChange));
  const int side = uikit::ScaleForDpi(kHeaderCheckSide, table->dpi());
  // BS_3STATE, not BS_AUTO3STATE: the owner decides the state after each click.
  check->button_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_3STATE, 0, 0, side, side, hdr,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHeaderCheckID)),
                                   GetModuleHandleW(nullptr), nullptr);
  if (check->button_ == nullptr) return nullptr;
  // The header paints its items around the box, not over it.
  SetWindowLongPtrW(hdr, GWL_STYLE, GetWindowLongPtrW(hdr, GWL_STYLE) | WS_CLIPCHILDREN);
  // SetWindowSubclass function (commctrl.h): over the table's own hook on the header.
  check->hooked_ = SetWindowSubclass(hdr, headerCheckProc, kHeaderCheckSubclass, reinterpret_cast<DWORD_PTR>(check.get()));
  check->sync();
  return check;
}

}  // namespace talvex::ui
