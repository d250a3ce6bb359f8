// Report files with POSIX calls: each folder is opened relative to the one before it with
// O_NOFOLLOW, so no step below the trusted folder can be a symbolic link, and the check and the
// use are one call.
#include "platform/report_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/detail/guarded_steps.hpp"
#include "platform/system_error.hpp"

namespace talvex::platform {

struct ReportFile::Handle {
  explicit Handle(int descriptor, std::string text) : fd(descriptor), path(std::move(text)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  int fd;
  std::string path;
};

namespace {

using detail::refusedPath;
using StepDescriptor = ReportFile::Handle;

std::uint32_t reportErrno() { return static_cast<std::uint32_t>(errno); }

int openAtRetrying(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// ELOOP: O_NOFOLLOW met a symbolic link; ENOTDIR: O_DIRECTORY met something else.
bool refusedStep(int error) { return error == ELOOP || error == ENOTDIR || error == EMLINK; }

}  // namespace

void ReportFile::HandleDeleter::operator()(Handle* handle) const noexcept { delete handle; }

contracts::Result<ReportFile> ReportFile::OpenSteps(const std::string& trusted, const std::vector<std::string>& steps,
                                                    const std::string& text) {
  StepDescriptor folder(openAtRetrying(AT_FDCWD, trusted.c_str(), O_RDONLY | O_DIRECTORY), trusted);
  if (folder.fd < 0) {
    return PathError("open", trusted, reportErrno());
  }
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    const char* name = steps[i].c_str();
    // An existing name of any kind is left as it is; the open below decides whether it will do.
    if (::mkdirat(folder.fd, name, 0755) != 0 && errno != EEXIST) {
      return PathError("mkdir", text, reportErrno());
    }
    const int next = openAtRetrying(folder.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) {
      const int error = errno;
      return refusedStep(error) ? refusedPath(text) : PathError("open", text, static_cast<std::uint32_t>(error));
    }
    ::close(std::exchange(folder.fd, next));
  }
  // Not emptied yet: a name with a second hard link (someone else's file) is refused untouched.
  // O_NONBLOCK so that a FIFO planted under the name cannot hold the open.
  auto file = std::make_unique<Handle>(
      openAtRetrying(folder.fd, steps.back().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644), text);
  if (file->fd < 0) {
    const int error = errno;
    return refusedStep(error) ? refusedPath(text) : PathError("open", text, static_cast<std::uint32_t>(error));
  }
  struct stat info {};
  if (::fstat(file->fd, &info) != 0) {
    return PathError("stat", text, reportErrno());
  }
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return refusedPath(text);
  }
  const int flags = ::fcntl(file->fd, F_GETFL);
  if (flags < 0 || ::fcntl(file->fd, F_SETFL, (flags & ~O_NONBLOCK) | O_APPEND) != 0 || ::ftruncate(file->fd, 0) != 0) {
    return PathError("truncate", text, reportErrno());
  }
  return ReportFile(std::move(file));
}

contracts::Status ReportFile::Append(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(handle_->fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return PathError("write", handle_->path, n < 0 ? reportErrno() : static_cast<std::uint32_t>(EIO));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(handle_->fd) != 0) {
    return PathError("sync", handle_->path, reportErrno());
  }
  return {};
}

}  // namespace talvex::platform
