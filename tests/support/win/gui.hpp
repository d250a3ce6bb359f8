// Driving and looking at windows from GUI tests (Wine + Xvfb in the win64 build). Everything runs
// on the calling thread, which is the window thread of the windows it drives; the waits pump that
// thread's messages. Wine under Xvfb has no window manager and one display for all tests, so a test
// looks only at its own windows, found by class or handle, and reads back their client areas.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::test::gui {

using namespace std::chrono_literals;

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// A client area read back: width × height pixels, rows top-down.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;

  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Runs the thread's messages for `duration`.
void PumpFor(std::chrono::milliseconds duration);
// Runs the thread's messages until `done` holds (checked after each pass); false after `limit`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s);

// The first top-level window of this process with that class (and title, unless empty), pumping
// until it appears; null after `limit`.
HWND WaitForWindow(std::wstring_view className, std::wstring_view title = {}, std::chrono::milliseconds limit = 5s);
// The first descendant of `parent` with that class (any when empty) and text (any when empty), or null.
HWND FindChild(HWND parent, std::wstring_view className, std::wstring_view text = {});

// A button's click as the keyboard gives it (BM_CLICK), sent.
void ClickButton(HWND button);
// A left click at a client point as posted mouse messages: reaches the window's handlers, not the
// system's hit-testing.
void ClickByMessage(HWND window, POINT client);
// A left click or a move at a client point through SendInput (Xvfb's XTEST), which hit-tests as a
// real mouse does. Needs the display to itself (FOREGROUND tests); false when the input was refused.
bool ClickWithInput(HWND window, POINT client);
bool MoveWithInput(HWND window, POINT client);
// The same with the right button (a context menu's click).
bool RightClickWithInput(HWND window, POINT client);
// Each UTF-16 unit of `text` as a WM_CHAR, sent.
void TypeText(HWND window, std::wstring_view text);

// The client area after a full repaint, read back from the window's device context.
Image CaptureClient(HWND window);
// The mean colour of `area` (client pixels; the whole image when empty).
Rgb MeanColour(const Image& image, RECT area = {});
// The share (0 to 1) of pixels that differ from `background` by more than `tolerance` in any channel:
// how much has been drawn on it.
double InkShare(const Image& image, Rgb background, int tolerance = 32);

// Expectations that save a screenshot (named `name`) when they fail.
void ExpectMeanColour(HWND window, RECT area, Rgb want, int tolerance, std::string_view name);
void ExpectInk(HWND window, Rgb background, double leastShare, std::string_view name);

// Writes the client area to build/win64/screenshots/<name>-<dpi>dpi.png (dpi: the screen's), through
// the host's ImageMagick. Returns the host path, or the empty text (with a note on stderr) when it
// could not be written.
std::string SaveScreenshot(HWND window, std::string_view name);

// What the system sends when a window moves to a monitor of another DPI (Wine never does): the new
// DPI and the window's rectangle scaled to it, kept at its top-left corner.
void SendDpiChanged(HWND window, int dpi);

// The screen's DPI, as this process sees it.
int ScreenDpi();

// What DriveNextModal does to the modal window it finds.
struct ModalAction {
  enum class Kind { PressOk, PressCancel, PressEscape, CloseBox, ChooseMenuItem };
  Kind kind = Kind::PressOk;
  int item = 0;  // ChooseMenuItem: the item's index from 0, separators not counted
};
// OK and cancel as their buttons give them (IDOK, IDCANCEL); on a toolkit dialog OK is the Enter key
// and cancel IDCANCEL, on a menu OK is Enter and cancel EndMenu.
inline constexpr ModalAction PressOk{ModalAction::Kind::PressOk};
inline constexpr ModalAction PressCancel{ModalAction::Kind::PressCancel};
// The Escape key, posted to the window's focus (or the window), as the keyboard gives it.
inline constexpr ModalAction PressEscape{ModalAction::Kind::PressEscape};
// The close box (SC_CLOSE); on a menu, EndMenu.
inline constexpr ModalAction CloseBox{ModalAction::Kind::CloseBox};
// On a menu: Down n + 1 times, then Enter.
constexpr ModalAction ChooseMenuItem(int n) { return {ModalAction::Kind::ChooseMenuItem, n}; }

// What became of a DriveNextModal: filled in on the window thread when it acted.
struct DrivenModal {
  bool acted = false;
  HWND window = nullptr;
  std::wstring className;
  // Called with the window just before the action (to look at it, or fill in its fields).
  std::function<void(HWND)> before;
};

// Starts a timer on this thread that, inside whatever modal loop runs then, waits for the thread's
// next visible "#32770" (message boxes, file dialogs), "#32768" (menus) or toolkit dialog (a class
// ending in "_Dialog", "TALVEX_Dialog" in the program) that was not showing yet, and does `action` to
// it once. It gives up after `limit`.
std::shared_ptr<DrivenModal> DriveNextModal(ModalAction action, std::chrono::milliseconds limit = 10s);

}  // namespace talvex::test::gui
