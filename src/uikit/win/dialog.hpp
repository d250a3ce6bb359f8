// Dialog: a modal top-level window of the toolkit's class "<product>_Dialog" ("TALVEX_Dialog" in the
// program), owned by another window. run() shows it, disables the owner and runs a nested loop in
// which Tab moves the focus, Enter presses the default button (or accepts) and Escape or the close
// box cancel (through the cancel button when one is set); it ends when accept() or cancel() is
// called, and gives the owner back its input. The dialog can run again afterwards; it is destroyed
// with the object. Window thread only.
#pragma once

#include <functional>

#include "uikit/win/window.hpp"

namespace talvex::uikit {

class PushButton;

enum class DialogResult { Accepted, Cancelled };

class Dialog : public Window {
 public:
  // With a sizing frame, hidden until run(). Throws contracts::Error.
  explicit Dialog(Window* owner);

  // Shows the dialog and waits for its end. A failure kept on the window thread meanwhile ends it
  // as cancelled (the outer loop then rethrows it).
  DialogResult run();
  void accept() { end(DialogResult::Accepted); }
  void cancel() { end(DialogResult::Cancelled); }
  bool running() const { return running_; }

  // Enter clicks `button` (drawn as the default); Escape and the close box click `button`.
  void setDefaultButton(PushButton& button);
  void setCancelButton(PushButton& button);
  // Each time run() has shown the dialog, before its loop starts (the place to centre it).
  void setStartHandler(std::function<void()> handler) { started_ = std::move(handler); }

 protected:
  std::optional<std::intptr_t> handleMessage(const Message& message) override;

 private:
  void end(DialogResult result);

  WindowHandle owner_;
  PushButton* defaultButton_ = nullptr;
  PushButton* cancelButton_ = nullptr;
  std::function<void()> started_;
  DialogResult result_ = DialogResult::Cancelled;
  bool running_ = false;
  bool ended_ = false;
};

}  // namespace talvex::uikit
