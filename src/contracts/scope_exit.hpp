// ScopeExit: runs a callable when the scope that declares it is left, whichever way it is left.
#pragma once

#include <type_traits>
#include <utility>

namespace talvex::contracts {

// Runs `onExit` once when destroyed, unless Release was called first: on a return, a co_return, a
// throw, and, in a coroutine, when its frame is destroyed unfinished, so whatever the callable
// touches must outlive the frame as well as the scope. It runs during unwinding, so it must not
// throw. Neither copied nor moved: it runs exactly where it was declared.
template <class OnExit>
class ScopeExit {
 public:
  explicit ScopeExit(OnExit onExit) noexcept(std::is_nothrow_move_constructible_v<OnExit>)
      : onExit_(std::move(onExit)) {}
  ~ScopeExit() {
    if (armed_) {
      onExit_();
    }
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The scope is being left the way that needs no undoing: the callable will not run.
  void Release() noexcept { armed_ = false; }

 private:
  OnExit onExit_;
  bool armed_ = true;
};

}  // namespace talvex::contracts
