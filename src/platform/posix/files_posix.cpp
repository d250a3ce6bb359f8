// File reading, durable writing, appending, replacing and modification times with POSIX calls.
#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.hpp"
#include "platform/system_error.hpp"

namespace talvex::platform {

namespace {

std::uint32_t lastErrno() { return static_cast<std::uint32_t>(errno); }

// Owns a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closes now, reporting the result: a write-back error can surface only here.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Syncs the folder holding `path`, so that a rename into it survives a power loss. Best effort:
// the rename has already happened and the file is complete either way.
void syncParentFolder(const std::string& path) {
  const std::string parent = ParentOf(path);
  Descriptor dir(openRetrying(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.get() >= 0) {
    ::fsync(dir.get());
  }
}

// Writes all of `bytes`, going on after interrupted and short writes. A write that moves nothing
// is an error, so a full disk cannot keep the caller looping.
contracts::Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return PathError("write", path, n < 0 ? lastErrno() : static_cast<std::uint32_t>(EIO));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

contracts::Result<std::string> ReadFile(std::string_view pathText) {
  const std::string path(pathText);
  Descriptor file(openRetrying(path.c_str(), O_RDONLY));
  if (file.get() < 0) {
    const std::uint32_t code = lastErrno();
    return PathError("open", path, code, code == ENOENT ? kFileNotFound : 0);
  }
  struct stat info {};
  std::string content;
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return PathError("read", path, lastErrno());
    }
    if (n == 0) {
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

contracts::Status WriteFile(std::string_view pathText, std::string_view bytes, WriteOptions options) {
  const std::string path(pathText);
  // Owner-only for files with secrets (the state file's protected passwords: on this platform the
  // protection is a stand-in).
  const mode_t mode = options.access == Access::kOwnerOnly ? 0600 : 0666;
  Descriptor file(openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode));
  if (file.get() < 0) {
    return PathError("open", path, lastErrno());
  }
  if (contracts::Status written = writeAll(file.get(), bytes, path); !written.ok()) {
    return written;
  }
  if (options.durability == Durability::kFlushed && ::fsync(file.get()) != 0) {
    return PathError("sync", path, lastErrno());
  }
  if (file.Close() != 0) {
    return PathError("close", path, lastErrno());
  }
  return {};
}

contracts::Status AppendFile(std::string_view pathText, std::string_view bytes) {
  const std::string path(pathText);
  // O_APPEND puts each write at the end of the file in one step, whoever else appends meanwhile.
  Descriptor file(openRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644));
  if (file.get() < 0) {
    return PathError("open", path, lastErrno());
  }
  if (contracts::Status written = writeAll(file.get(), bytes, path); !written.ok()) {
    return written;
  }
  if (file.Close() != 0) {
    return PathError("close", path, lastErrno());
  }
  return {};
}

contracts::Status MoveFileOnto(std::string_view fromText, std::string_view toText) {
  const std::string from(fromText);
  const std::string to(toText);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return PathError("rename", from + " " + to, lastErrno());
  }
  syncParentFolder(to);
  return {};
}

std::optional<std::int64_t> ModifiedAt(std::string_view path) {
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace talvex::platform
