#include "uikit/win/file_drop_event.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "platform/win/wide_text.hpp"

namespace talvex::uikit {

namespace {

// Whether `block` of `size` bytes is a DROPFILES whose list lies inside it and ends in the
// empty name: DragQueryFileW trusts both and would read past the block otherwise.
bool wellFormed(const std::byte* block, SIZE_T size) {
  if (size < sizeof(DROPFILES)) return false;
  DROPFILES header;
  std::memcpy(&header, block, sizeof header);
  if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= size) return false;
  const SIZE_T unit = header.fWide ? sizeof(wchar_t) : 1;
  bool previousEnded = true;  // an empty list is the terminator alone
  for (SIZE_T at = header.pFiles; at + unit <= size; at += unit) {
    bool zero = true;
    for (SIZE_T i = 0; i < unit; ++i) zero = zero && block[at + i] == std::byte{0};
    if (zero && previousEnded) return true;
    previousEnded = zero;
  }
  return false;
}

}  // namespace

std::vector<std::string> DroppedPaths(void* drop) {
  std::vector<std::string> paths;
  auto* handle = static_cast<HDROP>(drop);
  // GlobalSize function (winbase.h): 0 for a handle that is no memory block of this process.
  const SIZE_T size = handle != nullptr ? GlobalSize(handle) : 0;
  if (size == 0) return paths;
  const auto* block = static_cast<const std::byte*>(GlobalLock(handle));
  const bool usable = block != nullptr && wellFormed(block, size);
  if (block != nullptr) GlobalUnlock(handle);
  if (!usable) return paths;
  // DragQueryFileW function (shellapi.h): index 0xFFFFFFFF counts the files; a null buffer gives a
  // path's length in characters, without its NUL.
  const UINT count = DragQueryFileW(handle, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(handle, i, nullptr, 0);
    if (length == 0) continue;
    std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT copied = DragQueryFileW(handle, i, path.data(), length + 1);
    if (copied == 0) continue;
    path.resize(copied);
    paths.push_back(platform::win::utf8(path));
  }
  return paths;
}

FileDropEvent FileDropEvent::Take(void* drop) {
  FileDropEvent event;
  auto* handle = static_cast<HDROP>(drop);
  // No memory block of this process: nothing to read or to free.
  if (handle == nullptr || GlobalSize(handle) == 0) return event;
  event.paths = DroppedPaths(drop);
  if (!event.paths.empty()) {
    POINT point{};
    // DragQueryPoint function (shellapi.h)
    DragQueryPoint(handle, &point);
    event.x = point.x;
    event.y = point.y;
  }
  // DragFinish function (shellapi.h): the drop's memory is the receiver's to free.
  DragFinish(handle);
  return event;
}

}  // namespace talvex::uikit
