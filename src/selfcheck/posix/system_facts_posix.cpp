// The self-check's facts off Windows: a machine without any of what the program needs, so a run
// here reports failures rather than inventing a Windows.
#include "selfcheck/system_facts.hpp"

#include <unistd.h>

#include <array>

namespace talvex::selfcheck {

namespace {

class PosixFacts final : public SystemFacts {
 public:
  contracts::Result<winapi::OsVersionInfoEx> Version() const override {
    return contracts::Error("not a Windows system");
  }
  bool KernelIs64() const override { return sizeof(void*) == 8; }
  bool Elevated() const override { return geteuid() == 0; }
  std::vector<std::uint8_t> Manifest() const override { return {}; }
  bool ThemeActive() const override { return false; }
  bool AppThemed() const override { return false; }
  std::string Executable() const override {
    std::array<char, 4096> buffer{};
    // readlink(2): /proc/self/exe names the running image; the text comes without a terminator.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  }
};

}  // namespace

const SystemFacts& RunningSystem() {
  static const PosixFacts facts;
  return facts;
}

}  // namespace talvex::selfcheck
