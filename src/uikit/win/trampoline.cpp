#include "uikit/win/trampoline.hpp"

#include <windows.h>

#include "uikit/win/application.hpp"

namespace talvex::uikit {

void KeepFailure(std::exception_ptr failure) noexcept {
  Application* application = Application::current();
  if (application == nullptr) std::terminate();
  if (application->failure_ != nullptr) return;
  application->failure_ = std::move(failure);
  application->failed_ = true;
  // PostQuitMessage function (winuser.h): every loop of the thread sees WM_QUIT next, but the
  // system's own modal loops do not all leave on it: they are ended as they registered.
  PostQuitMessage(0);
  for (const auto& entry : application->modalEnds_) entry.second();
}

bool FailurePending() noexcept {
  const Application* application = Application::current();
  return application != nullptr && application->failure_ != nullptr;
}

}  // namespace talvex::uikit
