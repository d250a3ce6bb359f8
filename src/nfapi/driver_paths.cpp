// Driver file locations from the environment.
#include "nfapi/driver_paths.hpp"

#include "nfapi/errors.hpp"
#include "nfapi/select_driver.hpp"

namespace talvex::nfapi {

namespace {

// Adds a backslash only when `base` is non-empty and does not already end in a separator:
// join("C:\\Windows", "System32") gives "C:\\Windows\\System32", join("C:\\", "x") gives "C:\\x",
// and an empty base yields `part` alone.
std::string join(std::string base, std::string_view part) {
  if (!base.empty() && base.back() != '\\' && base.back() != '/') {
    base += '\\';
  }
  base += part;
  return base;
}

// Fails with kNoSystemRoot and no code, so callers cannot tell this error apart by code.
contracts::Result<std::string> systemRoot(const Host& host) {
  std::string root = host.environment("SystemRoot");
  if (root.empty()) {
    return contracts::Error(std::string(kNoSystemRoot));
  }
  return root;
}

}  // namespace

std::string DriverServicePath(const Host& host) {
  // Reads the variable directly rather than through systemRoot: an unset SystemRoot gives an empty
  // path here, not an error.
  const std::string root = host.environment("SystemRoot");
  if (root.empty()) {
    return {};
  }
  return join(join(join(root, "System32"), "drivers"), kDriverFileName);
}

contracts::Result<std::string> RuntimeDir(const Host& host) {
  std::string programData = host.environment("ProgramData");
  if (programData.empty()) {
    const std::string drive = host.environment("SystemDrive");
    if (drive.empty()) {
      return contracts::Error(std::string(kNoProgramData));
    }
    // With SystemDrive "C:" this gives "C:\\ProgramData", and the result is
    // "C:\\ProgramData\\TALVEX\\runtime".
    programData = drive + "\\ProgramData";
  }
  return join(join(programData, "TALVEX"), "runtime");
}

contracts::Result<std::string> NativeDriversDir(const Host& host) {
  contracts::Result<std::string> root = systemRoot(host);
  if (!root) {
    return root;
  }
  // A 32-bit process under WOW64 writing to System32 would land in the 32-bit folder, so it goes
  // through Sysnative to reach the real drivers folder.
  return join(join(*root, host.isWow64() ? "Sysnative" : "System32"), "drivers");
}

contracts::Result<std::string> RegisterDriversDir(const Host& host) {
  contracts::Result<std::string> root = systemRoot(host);
  if (!root) {
    return root;
  }
  return join(join(*root, "System32"), "drivers");
}

// The pointer-size test is fixed at compile time; only a 32-bit build asks the host about WOW64.
bool KernelIs64(const Host& host) { return sizeof(void*) == 8 || host.isWow64(); }

}  // namespace talvex::nfapi
