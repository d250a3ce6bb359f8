// The monitor list and the closing window's rectangle, from user32.
#include "ui/placement/win/monitors.hpp"

#include <windows.h>

#include <array>
#include <exception>

namespace talvex::ui {

namespace {

using EnumDisplayMonitorsFunction = BOOL(WINAPI*)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);

ScreenRect fromRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// The device name of MONITORINFOEXW: 32 units, zero-ended unless the system filled them all.
std::string deviceName(const MONITORINFOEXW& info) {
  std::array<char16_t, CCHDEVICENAME> units{};
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(info.szDevice[i]);
  return utf16String(units);
}

bool monitorInfo(HMONITOR monitor, MONITORINFOEXW& info) {
  info = {};
  info.cbSize = sizeof info;
  // GetMonitorInfoW function (winuser.h): a MONITORINFOEXW, told by its size, adds the device name.
  return GetMonitorInfoW(monitor, &info) != FALSE;
}

struct Enumeration {
  std::vector<MonitorArea> monitors;
  std::exception_ptr failure;  // kept here: no exception may cross user32's frames
};

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM into) {
  auto& enumeration = *reinterpret_cast<Enumeration*>(into);
  try {
    MONITORINFOEXW info;
    if (!monitorInfo(monitor, info)) return TRUE;  // skipped; the others still count
    enumeration.monitors.push_back({fromRect(info.rcWork), (info.dwFlags & MONITORINFOF_PRIMARY) != 0, deviceName(info)});
  } catch (...) {
    enumeration.failure = std::current_exception();
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::vector<MonitorArea> enumerateMonitors() {
  // GetModuleHandleW, GetProcAddress functions (libloaderapi.h): looked up, as systems without
  // multiple-monitor support lack it; user32 is loaded in every window program.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return {};
  const auto enumerate =
      reinterpret_cast<EnumDisplayMonitorsFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "EnumDisplayMonitors")));
  if (enumerate == nullptr) return {};
  Enumeration enumeration;
  // EnumDisplayMonitors function (winuser.h): no device context, no clipping: every monitor.
  enumerate(nullptr, nullptr, &collectMonitor, reinterpret_cast<LPARAM>(&enumeration));
  if (enumeration.failure) std::rethrow_exception(enumeration.failure);
  return std::move(enumeration.monitors);
}

std::optional<contracts::WindowPlacement> capturePlacement(HWND__* window) {
  if (window == nullptr) return std::nullopt;
  WindowFacts facts;
  RECT rect{};
  // GetWindowRect function (winuser.h): the outer rectangle, frame included, in screen coordinates.
  if (!GetWindowRect(window, &rect)) return std::nullopt;
  facts.window = fromRect(rect);
  // IsIconic function (winuser.h)
  facts.minimised = IsIconic(window) != FALSE;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // GetWindowPlacement function (winuser.h): rcNormalPosition is the restored rectangle, in
  // workspace coordinates (relative to the monitor's work area) for a window like the main one.
  if (GetWindowPlacement(window, &placement)) {
    facts.normal = fromRect(placement.rcNormalPosition);
    facts.normalKnown = true;
  }
  // MonitorFromWindow function (winuser.h): for a minimised window, the monitor of its restored
  // rectangle.
  const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXW info;
  if (monitor != nullptr && monitorInfo(monitor, info)) {
    facts.monitor = fromRect(info.rcMonitor);
    facts.work = fromRect(info.rcWork);
    facts.monitorKnown = true;
    facts.device = deviceName(info);
  }
  return capturedPlacement(facts);
}

}  // namespace talvex::ui
