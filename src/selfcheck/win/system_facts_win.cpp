// The self-check's facts from the Windows layer.
#include "selfcheck/system_facts.hpp"

#include "winapi/os_info.hpp"

namespace talvex::selfcheck {

namespace {

// Forwards each query unchanged to the matching winapi function and keeps no state of its own.
class WindowsFacts final : public SystemFacts {
 public:
  contracts::Result<winapi::OsVersionInfoEx> Version() const override { return winapi::GetVersion(); }
  bool KernelIs64() const override { return winapi::KernelIs64(); }
  bool Elevated() const override { return winapi::IsElevated(); }
  std::vector<std::uint8_t> Manifest() const override { return winapi::ReadEmbeddedManifest(); }
  bool ThemeActive() const override { return winapi::ThemeActive(); }
  bool AppThemed() const override { return winapi::AppThemed(); }
  std::string Executable() const override { return winapi::SelfExecutable(); }
};

}  // namespace

const SystemFacts& RunningSystem() {
  // A function-local static is built on the first call and kept until process exit, so the
  // returned reference stays valid for the whole process.
  static const WindowsFacts facts;
  return facts;
}

}  // namespace talvex::selfcheck
