#include "ui/paintprobe/win/trace_file.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win/wide_text.hpp"

namespace talvex::ui {

namespace {

// What an opened handle must show to be appended to: one plain file, reachable by this one name.
bool plainSingleLinkFile(HANDLE file) {
  // GetFileType function (fileapi.h): a device or pipe at the path is no trace file.
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  // GetFileInformationByHandle function (fileapi.h): the attributes of what the handle opened (the
  // link itself, as it was opened with FILE_FLAG_OPEN_REPARSE_POINT) and its number of hard links.
  if (!GetFileInformationByHandle(file, &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) return false;
  return info.nNumberOfLinks == 1;
}

}  // namespace

std::optional<TraceFile> TraceFile::open(std::string_view path) {
  const std::wstring widePath = platform::win::wide(path);
  // CreateFileW function (fileapi.h): FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land
  // at the end of the file; FILE_READ_ATTRIBUTES lets the handle be inspected; OPEN_ALWAYS creates a
  // missing file and never truncates one, so a refused file is left as it was;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself instead of its target.
  platform::win::OwnedHandle file(CreateFileW(widePath.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                              nullptr));
  if (!file.valid()) return std::nullopt;
  if (!plainSingleLinkFile(file.get())) return std::nullopt;
  return TraceFile(std::move(file));
}

namespace {

// Held back lines are written once this many bytes have gathered.
constexpr std::size_t kPendingLimit = 64 * 1024;

}  // namespace

TraceFile::TraceFile(platform::win::OwnedHandle handle) : handle_(std::move(handle)) {
  // Room for a full batch from the start: a message line never waits for the buffer to be copied.
  pending_.reserve(kPendingLimit + 1024);
}

TraceFile::~TraceFile() {
  if (handle_.valid()) writePending();
}

bool TraceFile::write(std::string_view bytes) {
  writePending();
  return writeThrough(bytes);
}

void TraceFile::append(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kPendingLimit) writePending();
}

void TraceFile::writePending() {
  if (pending_.empty()) return;
  // Lines the system refused are dropped: a trace never holds up its window.
  (void)writeThrough(pending_);
  pending_.clear();
}

bool TraceFile::writeThrough(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20));
    // WriteFile function (fileapi.h): a synchronous write through the handle's append access.
    if (!WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void TraceFile::flush() {
  writePending();
  // FlushFileBuffers function (fileapi.h): a failure leaves the lines in the system's cache, where
  // they still reach the file.
  FlushFileBuffers(handle_.get());
}

}  // namespace talvex::ui
