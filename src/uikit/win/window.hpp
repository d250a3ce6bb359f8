// Window: a top-level window holding a layout of widgets. It keeps its own DPI (the system's at
// creation; a WM_DPICHANGED's afterwards, taking the suggested rectangle and laying out again), lays
// out on every size change, keeps its outer size above what the layout needs, and owns the UiQueue
// of its thread's calls, which closes when the window is destroyed. Created hidden. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "uikit/win/composite.hpp"
#include "uikit/win/file_drop_event.hpp"
#include "uikit/win/ui_queue.hpp"

namespace talvex::uikit {

namespace detail {
class QueueWindow;
}  // namespace detail

class Window : public Composite {
 public:
  // The default font of the toolkit's windows until setFont names another.
  static FontSpec DefaultFont() { return {"Segoe UI", 9, false}; }

  // Needs the thread's Application. Throws contracts::Error.
  Window();
  ~Window() override;

  void setTitle(std::string_view title) { setText(title); }

  int dpi() const override { return dpi_; }

  // Asked when the user (or close()) closes the window: false keeps it open. Without one it closes.
  void setClosingHandler(std::function<bool()> handler) { closing_ = std::move(handler); }
  // After the window is destroyed: the queue is closed by then.
  void setDestroyedHandler(std::function<void()> handler) { destroyed_ = std::move(handler); }
  // Destroying the window ends the thread's message loop (the program's main window).
  void setQuitOnDestroy(bool quit) { quitOnDestroy_ = quit; }

  // Files dropped from the shell anywhere on the window. Setting a handler makes the window accept
  // drops; an empty one stops it.
  void setFileDropHandler(std::function<void(const FileDropEvent&)> handler);

  // Closes as the close box does (the closing handler is asked).
  void close();

  UiQueue queue() const;

 protected:
  // A top-level window of the toolkit's class "<product>_<kind>", owned by `owner` when there is one.
  Window(std::string_view kind, std::uint32_t style, std::uint32_t extendedStyle, WindowHandle owner);

  std::optional<std::intptr_t> handleMessage(const Message& message) override;

 private:
  int dpi_;
  std::unique_ptr<detail::QueueWindow> queue_;
  std::function<bool()> closing_;
  std::function<void()> destroyed_;
  std::function<void(const FileDropEvent&)> dropped_;
  bool quitOnDestroy_ = false;
};

}  // namespace talvex::uikit
