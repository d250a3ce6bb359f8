// The trampoline: every callback the system makes into the toolkit (window, subclass, dialog,
// timer, hook and enumeration procedures) runs its body through Trampoline. No exception may cross
// a system frame (the 32-bit build's DWARF-2 unwinder cannot pass user32's frames), so a failure is
// caught there, kept as the window thread's first failure, and the thread's message loop is told to
// quit. Nested loops leave on it; the outer loop (Application::run) rethrows it once, so a failure
// on the window thread reaches whoever called run().
#pragma once

#include <exception>
#include <utility>

namespace talvex::uikit {

// Keeps `failure` when the thread has none kept yet (later ones are dropped: the first is the
// cause) and posts the quit message. Needs the thread's Application; without one the program ends
// (std::terminate), as there is nobody to hand the failure to.
void KeepFailure(std::exception_ptr failure) noexcept;

// True from the first kept failure until Application::run rethrows it. While it holds, toolkit
// callbacks run nothing of their users' and windows get only their default handling.
bool FailurePending() noexcept;

// Runs `body` and returns its result; a failure is kept as above and `fallback` returned instead.
// Once a failure is pending the body is not run at all.
template <typename Result, typename Body>
Result Trampoline(Result fallback, Body&& body) noexcept {
  if (FailurePending()) return fallback;
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    KeepFailure(std::current_exception());
    return fallback;
  }
}

// The same for a body that returns nothing.
template <typename Body>
void Trampoline(Body&& body) noexcept {
  if (FailurePending()) return;
  try {
    std::forward<Body>(body)();
  } catch (...) {
    KeepFailure(std::current_exception());
  }
}

}  // namespace talvex::uikit
