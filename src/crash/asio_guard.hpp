// The crash reporter at the end of an Asio coroutine: a completion handler for asio::co_spawn, kept
// apart from crash.hpp so that only code that spawns coroutines sees Asio.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include <asio/co_spawn.hpp>

#include "crash/crash.hpp"

namespace talvex::crash {

// Ends a spawned task the way Handle ends a called one: when the coroutine let an exception out,
// co_spawn hands it here and it is reported under the site; the io_context's run() goes on. A
// coroutine's value, if any, is dropped. The label is held by view: pass one of crash/sites.hpp's
// constants, which live for the whole program.
class CompletionGuard {
 public:
  explicit constexpr CompletionGuard(std::string_view site) noexcept : site_(site) {}

  void operator()(std::exception_ptr failure) const noexcept {
    if (failure) Report(site_, failure);
  }
  template <class T>
  void operator()(std::exception_ptr failure, T&&) const noexcept {
    if (failure) Report(site_, failure);
  }

 private:
  std::string_view site_;
};

// co_spawn(where, std::move(task), CompletionGuard(site)): `where` is an executor or an execution
// context, `task` an awaitable or a function that returns one. Cancellation that a coroutine lets out
// as an exception counts as a failure too: tasks end by returning, with errors as values.
template <class Where, class Task>
void SpawnGuarded(Where&& where, Task&& task, std::string_view site) {
  asio::co_spawn(std::forward<Where>(where), std::forward<Task>(task), CompletionGuard(site));
}

}  // namespace talvex::crash
