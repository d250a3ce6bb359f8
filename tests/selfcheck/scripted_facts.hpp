// ScriptedFacts: a machine invented by the test, with Windows 7 SP1 on a 64-bit kernel, elevated,
// themed and the program's full manifest unless the test says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selfcheck/system_facts.hpp"

namespace talvex::test {

// Builds a version record as a version query would fill it. Both service pack numbers default to
// zero, so WindowsVersion(6, 1, 7600) reads in the version line as "Windows 7 6.1.7600 SP0.0".
inline winapi::OsVersionInfoEx WindowsVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                                             std::uint16_t servicePackMajor = 0, std::uint16_t servicePackMinor = 0) {
  winapi::OsVersionInfoEx version;
  version.OSVersionInfoSize = sizeof version;
  version.MajorVersion = major;
  version.MinorVersion = minor;
  version.BuildNumber = build;
  version.PlatformID = 2;
  version.ServicePackMajor = servicePackMajor;
  version.ServicePackMinor = servicePackMinor;
  return version;
}

// Copies the text byte for byte with no terminator. An empty view therefore gives an empty
// manifest, which the self-check reports as no RT_MANIFEST resource.
inline std::vector<std::uint8_t> ManifestBytes(std::string_view text) { return {text.begin(), text.end()}; }

// The shape of the program's own manifest: common controls 6 and the administrator request.
inline constexpr std::string_view kFullManifest =
    R"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">)"
    R"(<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>)"
    R"(<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>)"
    R"(</requestedPrivileges></security></trustInfo><dependency><dependentAssembly>)"
    R"(<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"
    R"( processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>)"
    R"(</dependentAssembly></dependency></assembly>)";

// Each override returns its public field unchanged, so a test edits a field before handing the
// facts over. version holds a Result, so a test can also assign an error to play a failing version
// query.
class ScriptedFacts final : public selfcheck::SystemFacts {
 public:
  // The default renders as "Windows 7 6.1.7601 SP1.0", which passes the version line.
  contracts::Result<winapi::OsVersionInfoEx> version = WindowsVersion(6, 1, 7601, 1, 0);
  bool kernelIs64 = true;
  bool elevated = true;
  std::vector<std::uint8_t> manifest = ManifestBytes(kFullManifest);
  bool themeActive = true;
  bool appThemed = true;
  // With an empty report path, Run writes into this path's folder. An empty string leaves the
  // report name standing alone.
  std::string executable = "/opt/talvex/TALVEX.exe";

  contracts::Result<winapi::OsVersionInfoEx> Version() const override { return version; }
  bool KernelIs64() const override { return kernelIs64; }
  bool Elevated() const override { return elevated; }
  std::vector<std::uint8_t> Manifest() const override { return manifest; }
  bool ThemeActive() const override { return themeActive; }
  bool AppThemed() const override { return appThemed; }
  std::string Executable() const override { return executable; }
};

}  // namespace talvex::test
