#include "uikit/win/detail/queue_window.hpp"

#include "uikit/win/application.hpp"

namespace talvex::uikit::detail {

namespace {

bool threadFailed() {
  const Application* application = Application::current();
  return application == nullptr || application->failed();
}

}  // namespace

QueueWindow::QueueWindow() : Widget(nullptr), core_(std::make_shared<QueueCore>()) {
  createMessageOnlyWindow(Application::current()->className("Queue"));
  core_->thread = GetCurrentThreadId();
  core_->window = handle();
}

QueueWindow::~QueueWindow() { close(); }

void QueueWindow::close() {
  core_->window = nullptr;
  core_->calls.close();
}

std::optional<std::intptr_t> QueueWindow::handleMessage(const Message& message) {
  if (message.id == kRunQueuedMessage) {
    // A call may close the window and with it this queue: the core outlives the drain.
    const std::shared_ptr<QueueCore> core = core_;
    if (core->calls.drain([] { return threadFailed(); })) {
      if (HWND window = core->window.load()) PostMessageW(window, kRunQueuedMessage, 0, 0);
    }
    return 0;
  }
  if (message.id == WM_TIMER) {
    // KillTimer function (winuser.h): the queue's timers fire once.
    KillTimer(handle(), message.wParam);
    auto call = core_->calls.takeTimer(message.wParam);
    if (call.has_value() && !threadFailed()) (*call)();
    return 0;
  }
  return std::nullopt;
}

}  // namespace talvex::uikit::detail
