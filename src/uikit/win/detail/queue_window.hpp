// The hidden message-only window behind a Window's UiQueue, and the state the queue's handles share.
// Its own window keeps the queue's timer ids apart from those a user sets on the Window.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "uikit/detail/call_queue.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit::detail {

// The wake-up message of the queue's window.
inline constexpr UINT kRunQueuedMessage = WM_APP + 0x75;

struct QueueCore {
  CallQueue calls;
  std::atomic<HWND> window{nullptr};  // null once closed
  DWORD thread = 0;
};

class QueueWindow : public Widget {
 public:
  // Throws contracts::Error.
  QueueWindow();
  // Closes the queue (waiting calls and timers are dropped) and destroys the window.
  ~QueueWindow() override;

  const std::shared_ptr<QueueCore>& core() const { return core_; }
  void close();

 protected:
  std::optional<std::intptr_t> handleMessage(const Message& message) override;

 private:
  std::shared_ptr<QueueCore> core_;
};

}  // namespace talvex::uikit::detail
