/*
 * Drives and inspects the calling thread's windows for GUI tests. The pump helpers drain that
 * thread's queue while they wait, and the finders walk windows through a shared Search record
 * passed as the callback context. The input helpers either send or post window messages, or
 * synthesize absolute mouse input. CaptureClient reads a client area into an Image that the colour
 * and ink measures and the expectations consume; a failing expectation saves a screenshot through
 * a host converter under Wine. DriveNextModal keeps its state in a map keyed by thread-timer id,
 * and each tick looks for a newly shown modal window, removes the entry, then acts.
 */
#include "support/win/gui.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

namespace talvex::test::gui {

namespace {

using Clock = std::chrono::steady_clock;

// Drains the queue without ever blocking. It stops early at WM_QUIT, so messages queued behind the
// quit stay for the caller's loop.
void pumpOnce() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Not ours to take: the test's own loop sees it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Names longer than 255 units come back cut short. The zeroed buffer yields an empty name when
// GetClassNameW fails.
std::wstring classOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The buffer holds the reported length plus one for the terminating NUL. It is then cut to the
// count GetWindowTextW actually copied, so the result never ends in padding.
std::wstring textOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Shared by both enumeration callbacks. An empty className or text matches any window, and found
// holds the first match or stays null.
struct Search {
  std::wstring_view className;
  std::wstring_view text;
  HWND found = nullptr;
};

// Checking the class first avoids reading the text of windows of another class.
bool matches(HWND window, const Search& search) {
  return (search.className.empty() || classOf(window) == search.className) &&
         (search.text.empty() || textOf(window) == search.text);
}

// Windows of other processes are skipped because all tests share one display. Returning FALSE
// stops EnumWindows at the first match.
BOOL CALLBACK visitTopLevel(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !matches(window, search)) return TRUE;
  search.found = window;
  return FALSE;
}

// EnumChildWindows also visits grandchildren, so the match can lie at any depth under the parent.
BOOL CALLBACK visitChild(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  if (!matches(window, search)) return TRUE;
  search.found = window;
  return FALSE;
}

// Converts the client point to screen coordinates, then to SendInput's 0..65535 absolute range
// with rounding. For example, x = 512 on a 1024-wide screen gives (512·65535 + 512) / 1023 =
// 32800. The 64-bit product avoids int overflow, and max(…, 1) guards a one-pixel screen. The
// result is true only if the event was inserted.
bool sendMouse(HWND window, POINT client, DWORD buttons) {
  ClientToScreen(window, &client);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>((client.x * 65535LL + width / 2) / std::max(width - 1, 1));
  input.mi.dy = static_cast<LONG>((client.y * 65535LL + height / 2) / std::max(height - 1, 1));
  input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | buttons;
  return SendInput(1, &input, sizeof input) == 1;
}

// Wine's kernel32 export that maps a host path into a drive; absent on Windows itself.
std::wstring dosPath(const char* unixPath) {
  using ToDos = wchar_t* (*)(const char*);
  // Looked up at run time so the binary still loads where the export is missing; a null lookup
  // yields an empty path.
  const auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos == nullptr) return {};
  wchar_t* mapped = toDos(unixPath);
  if (mapped == nullptr) return {};
  std::wstring result(mapped);
  // The mapped name is copied into result before its heap buffer is freed.
  HeapFree(GetProcessHeap(), 0, mapped);
  return result;
}

}  // namespace

// Between drains it waits at most 10 ms, or less if input arrives. The loop does not spin, and it
// overruns duration by roughly one wait plus dispatch time.
void PumpFor(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    pumpOnce();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// done is tested before the deadline. A condition that already holds returns true even with a zero
// limit, and done sees the effects of the messages just drained.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    pumpOnce();
    if (done()) return true;
    if (Clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Re-enumerates all top-level windows on each pass. Once found is set the predicate holds, so the
// wait ends; on timeout found is still null.
HWND WaitForWindow(std::wstring_view className, std::wstring_view title, std::chrono::milliseconds limit) {
  Search search{className, title};
  PumpUntil([&] {
    EnumWindows(visitTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  }, limit);
  return search.found;
}

// A single pass with no pumping: a child not yet created is not found.
HWND FindChild(HWND parent, std::wstring_view className, std::wstring_view text) {
  Search search{className, text};
  EnumChildWindows(parent, visitChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Sent, so the button's handlers have run by the time this returns.
void ClickButton(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

// Posted rather than sent, so both clicks run only when the queue is next pumped. The button-up
// carries no MK_LBUTTON because the button is released by then.
void ClickByMessage(HWND window, POINT client) {
  const LPARAM at = MAKELPARAM(client.x, client.y);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

// Move, then press, then release at the same point. The chain stops at the first refused event,
// which can leave the button held down.
bool ClickWithInput(HWND window, POINT client) {
  return sendMouse(window, client, 0) && sendMouse(window, client, MOUSEEVENTF_LEFTDOWN) &&
         sendMouse(window, client, MOUSEEVENTF_LEFTUP);
}

bool MoveWithInput(HWND window, POINT client) { return sendMouse(window, client, 0); }

bool RightClickWithInput(HWND window, POINT client) {
  return sendMouse(window, client, 0) && sendMouse(window, client, MOUSEEVENTF_RIGHTDOWN) &&
         sendMouse(window, client, MOUSEEVENTF_RIGHTUP);
}

// The lParam of 1 is a repeat count of one. A surrogate pair arrives as two separate WM_CHAR
// messages.
void TypeText(HWND window, std::wstring_view text) {
  for (wchar_t unit : text) SendMessageW(window, WM_CHAR, unit, 1);
}

// RDW_UPDATENOW paints synchronously, and the short pump lets posted follow-up paints finish
// before the read. The client rectangle starts at 0,0, so right and bottom are the width and
// height. A zero-sized area returns an image with no pixels.
Image CaptureClient(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpFor(50ms);
  RECT client{};
  GetClientRect(window, &client);
  Image image;
  image.width = client.right;
  image.height = client.bottom;
  if (image.width <= 0 || image.height <= 0) return image;
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, image.width, image.height, source, 0, 0, SRCCOPY);
  // Makes sure the BitBlt has finished writing the DIB before its bits are read.
  GdiFlush();
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (int i = 0; i < image.width * image.height; ++i) {
    // A 32-bit BI_RGB DIB stores each pixel as blue, green, red, unused, so the bytes are
    // reordered into Rgb.
    image.pixels.push_back({pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]});
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return image;
}

// The area is clamped to the image, and an inverted or empty area means the whole image. Integer
// division truncates: red values 3 and 2 average to 2. If nothing lies inside the image, the
// result is black {0, 0, 0}.
Rgb MeanColour(const Image& image, RECT area) {
  if (area.right <= area.left || area.bottom <= area.top) area = {0, 0, image.width, image.height};
  long long red = 0, green = 0, blue = 0, count = 0;
  for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, image.height); ++y) {
    for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, image.width); ++x) {
      const Rgb& p = image.at(x, y);
      red += p.red;
      green += p.green;
      blue += p.blue;
      ++count;
    }
  }
  if (count == 0) return {};
  return {static_cast<int>(red / count), static_cast<int>(green / count), static_cast<int>(blue / count)};
}

// An empty image gives 0. Otherwise it is the fraction of pixels differing in any channel: 7 such
// pixels out of 100 give 0.07.
double InkShare(const Image& image, Rgb background, int tolerance) {
  if (image.pixels.empty()) return 0;
  std::size_t ink = 0;
  for (const Rgb& p : image.pixels) {
    if (std::abs(p.red - background.red) > tolerance || std::abs(p.green - background.green) > tolerance ||
        std::abs(p.blue - background.blue) > tolerance) {
      ++ink;
    }
  }
  return static_cast<double>(ink) / static_cast<double>(image.pixels.size());
}

// gtest evaluates the streamed message only on failure, so the second capture and the screenshot
// happen only then.
void ExpectMeanColour(HWND window, RECT area, Rgb want, int tolerance, std::string_view name) {
  const Rgb got = MeanColour(CaptureClient(window), area);
  const bool within = std::abs(got.red - want.red) <= tolerance && std::abs(got.green - want.green) <= tolerance &&
                    std::abs(got.blue - want.blue) <= tolerance;
  EXPECT_TRUE(within) << name << ": mean colour " << got.red << "," << got.green << "," << got.blue << ", want "
                    << want.red << "," << want.green << "," << want.blue << "; screenshot "
                    << SaveScreenshot(window, name);
}

void ExpectInk(HWND window, Rgb background, double leastShare, std::string_view name) {
  const double share = InkShare(CaptureClient(window), background);
  EXPECT_GE(share, leastShare) << name << ": screenshot " << SaveScreenshot(window, name);
}

// The screen device context's LOGPIXELSY, released after reading.
int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

std::string SaveScreenshot(HWND window, std::string_view name) {
  const Image image = CaptureClient(window);
  const std::string base = std::string(name) + "-" + std::to_string(ScreenDpi()) + "dpi";
  const std::wstring folder = dosPath(TALVEX_SCREENSHOT_DIR);
  // Removes any earlier picture so the wait below cannot mistake a stale file for a new one.
  if (!folder.empty()) DeleteFileW((folder + L"\\" + std::wstring(base.begin(), base.end()) + L".png").c_str());
  const std::wstring convert = dosPath(TALVEX_HOST_CONVERT);
  if (folder.empty() || convert.empty() || image.pixels.empty()) {
    std::fprintf(stderr, "screenshot %s not saved: needs Wine, the host's ImageMagick and a window\n", base.c_str());
    return {};
  }
  // CreateDirectoryW fails harmlessly when the folder already exists, so its result is ignored.
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring ppm = folder + L"\\" + std::wstring(base.begin(), base.end()) + L".ppm";
  {
    std::ofstream out(std::filesystem::path(ppm), std::ios::binary);
    // A binary P6 PPM: header, then three bytes per pixel in the row-major order of Image.
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const Rgb& p : image.pixels) {
      out.put(static_cast<char>(p.red)).put(static_cast<char>(p.green)).put(static_cast<char>(p.blue));
    }
    if (!out.good()) {
      std::fprintf(stderr, "screenshot %s not saved: the image could not be written\n", base.c_str());
      return {};
    }
  }
  // The host program gets its command line as argv, unconverted: host paths.
  const std::string hostBase = std::string(TALVEX_SCREENSHOT_DIR) + "/" + base;
  // Runs on the host, so it names files by host paths rather than by the Wine-mapped folder.
  const std::string command = "convert " + hostBase + ".ppm " + hostBase + ".png";
  std::wstring commandLine(command.begin(), command.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(convert.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process)) {
    std::fprintf(stderr, "screenshot %s not saved: CreateProcessW %s failed: %lu\n", base.c_str(), TALVEX_HOST_CONVERT,
                 GetLastError());
    return {};
  }
  // Wine hands back a process that ends before the host program does: wait for the picture itself.
  CloseHandle(process.hThread);
  // Neither handle is used: completion is detected by the output file, not the process.
  CloseHandle(process.hProcess);
  const std::wstring png = folder + L"\\" + std::wstring(base.begin(), base.end()) + L".png";
  const auto written = [&] {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(png.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow > 0;
  };
  const auto end = Clock::now() + 30s;
  while (!written() && Clock::now() < end) Sleep(50);
  Sleep(200);  // convert may still be writing the last bytes
  // The intermediate PPM is removed whether or not the conversion succeeded.
  DeleteFileW(ppm.c_str());
  // The size test reads only the low 32 bits, which is enough for a picture of this size.
  if (!written()) {
    std::fprintf(stderr, "screenshot %s not saved: convert wrote no picture\n", base.c_str());
    return {};
  }
  return std::string(TALVEX_SCREENSHOT_DIR) + "/" + base + ".png";
}

// The old DPI comes from GetDpiForWindow when user32 exports it, otherwise from the screen. An
// 800-pixel-wide window at 96 DPI sent 144 gets MulDiv(800, 144, 96) = 1200. The suggested
// rectangle lives on the stack, which works because SendMessageW returns only after it is handled.
void SendDpiChanged(HWND window, int dpi) {
  RECT rect{};
  GetWindowRect(window, &rect);
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  const auto getDpi = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int old = getDpi != nullptr ? static_cast<int>(getDpi(window)) : ScreenDpi();
  RECT suggested{rect.left, rect.top, rect.left + MulDiv(rect.right - rect.left, dpi, old),
                 rect.top + MulDiv(rect.bottom - rect.top, dpi, old)};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

namespace {

// A pending drive: what to do, the record shared with the caller, the modal windows already
// visible when it started (never acted on), and its deadline.
struct ModalDrive {
  ModalAction action;
  std::shared_ptr<DrivenModal> result;
  std::vector<HWND> existing;
  Clock::time_point end;
};

// Keyed by timer id for the whole process. Thread-timer callbacks run on the thread that created
// the timer, so only this thread reaches it.
std::map<UINT_PTR, ModalDrive>& modalDrives() {
  static std::map<UINT_PTR, ModalDrive> drives;
  return drives;
}

// "#32770" is the system dialog class and "#32768" the menu class. The suffix test needs a
// strictly longer name, so a class named exactly "_Dialog" does not count.
bool isModalClass(const std::wstring& name) {
  constexpr std::wstring_view kToolkitDialog = L"_Dialog";
  return name == L"#32770" || name == L"#32768" ||
         (name.size() > kToolkitDialog.size() && name.ends_with(kToolkitDialog));
}

// Only the visible ones: a hidden dialog that shows later counts as the next.
BOOL CALLBACK collectModal(HWND window, LPARAM context) {
  if (IsWindowVisible(window) && isModalClass(classOf(window))) reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

// EnumThreadWindows visits only this thread's top-level windows, so a dialog's own child controls
// are never collected.
std::vector<HWND> threadModals() {
  std::vector<HWND> found;
  EnumThreadWindows(GetCurrentThreadId(), collectModal, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The key-up lParam marks the key as previously down and now released, with a repeat count of one,
// as WM_KEYUP carries it.
void postKey(HWND target, WPARAM key) {
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

// The window's focus when it lies inside it, else the window: where the keyboard's keys go.
HWND keyTarget(HWND window) {
  // GetFocus reports only this thread's focus, which is where the driven windows live.
  HWND focus = GetFocus();
  return focus != nullptr && IsChild(window, focus) ? focus : window;
}

// A system dialog gets its OK and Cancel as button commands, with the button handle as lParam. A
// toolkit dialog gets OK as an Enter key to its focused control. A menu gets keys on the menu
// window itself, and its Cancel and Close end menu mode.
void act(HWND window, const std::wstring& name, ModalAction action) {
  const bool menu = name == L"#32768";
  const bool systemDialog = name == L"#32770";
  switch (action.kind) {
    case ModalAction::Kind::PressOk:
      if (systemDialog) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
      } else {
        postKey(menu ? window : keyTarget(window), VK_RETURN);
      }
      return;
    case ModalAction::Kind::PressCancel:
      if (menu) {
        EndMenu();
      } else {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
      }
      return;
    case ModalAction::Kind::PressEscape:
      postKey(menu ? window : keyTarget(window), VK_ESCAPE);
      return;
    case ModalAction::Kind::CloseBox:
      if (menu) {
        EndMenu();
      } else {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return;
    case ModalAction::Kind::ChooseMenuItem:
      // The loop runs item + 1 times: item 2 posts three Downs, then Enter.
      for (int i = 0; i <= action.item; ++i) postKey(window, VK_DOWN);
      postKey(window, VK_RETURN);
      return;
  }
}

// A tick whose id has no entry kills its own timer and does nothing else. Only the first newly
// visible modal is handled.
void CALLBACK driveTick(HWND, UINT, UINT_PTR id, DWORD) {
  auto& drives = modalDrives();
  const auto entry = drives.find(id);
  if (entry == drives.end()) {
    KillTimer(nullptr, id);
    return;
  }
  ModalDrive& drive = entry->second;
  for (HWND window : threadModals()) {
    if (!IsWindowVisible(window) ||
        std::find(drive.existing.begin(), drive.existing.end(), window) != drive.existing.end()) {
      continue;
    }
    // Taken out first: the action and the look before it may pump messages, and so this timer.
    ModalDrive taken = std::move(drive);
    drives.erase(entry);
    KillTimer(nullptr, id);
    taken.result->window = window;
    taken.result->className = classOf(window);
    if (taken.result->before) taken.result->before(window);
    act(window, taken.result->className, taken.action);
    taken.result->acted = true;
    return;
  }
  // On timeout the entry is dropped and the timer killed, and the result keeps acted = false.
  if (Clock::now() >= drive.end) {
    std::fprintf(stderr, "DriveNextModal: no new modal window appeared\n");
    drives.erase(entry);
    KillTimer(nullptr, id);
  }
}

}  // namespace

// On SetTimer failure the caller still gets a record, but acted never becomes true.
std::shared_ptr<DrivenModal> DriveNextModal(ModalAction action, std::chrono::milliseconds limit) {
  auto result = std::make_shared<DrivenModal>();
  // SetTimer without a window: a thread timer, whose WM_TIMER every modal loop of the thread dispatches.
  const UINT_PTR id = SetTimer(nullptr, 0, 20, driveTick);
  if (id == 0) {
    std::fprintf(stderr, "DriveNextModal: SetTimer failed: %lu\n", GetLastError());
    return result;
  }
  // The timer cannot fire before this line. Its callback runs only when this thread dispatches
  // messages, so the map entry and the snapshot of already-visible modals are in place first.
  modalDrives()[id] = ModalDrive{action, result, threadModals(), Clock::now() + limit};
  return result;
}

}  // namespace talvex::test::gui
