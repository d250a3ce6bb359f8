// The Windows tests' host.
#include "nfapi/win/test_host.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

#include "nfapi/driver_files.hpp"
#include "platform/environment.hpp"

namespace talvex::nfapi {

// ProgramData and SystemRoot point into the test's own root folder, so deploys and the runtime
// folder never touch the real system.
TestHost::TestHost() {
  environment["ProgramData"] = (root.path() / "ProgramData").string();
  environment["SystemRoot"] = (root.path() / "Windows").string();
  // The drivers folder is created up front because deployment writes the driver file into it.
  std::filesystem::create_directories(root.path() / "Windows" / "System32" / "drivers");
  // The test command, not each test, decides whether the stand-in may deploy.
  if (std::string allow = platform::EnvironmentVariable(kStandinDriverVariable); !allow.empty()) {
    environment[std::string(kStandinDriverVariable)] = std::move(allow);
  }
}

// Each lambda captures this, so the Host must not outlive the TestHost that made it.
Host TestHost::host() {
  Host host;
  host.isElevated = [this] { return elevated; };
  host.isWow64 = [this] { return wow64; };
  host.osVersion = [this] { return version; };
  // A missing name reads as an empty string, which is how an erased ProgramData appears to the
  // code under test.
  host.environment = [this](std::string_view name) {
    const auto found = environment.find(std::string(name));
    return found == environment.end() ? std::string() : found->second;
  };
  // Waits are recorded instead of slept, so retry paths run at once and tests can inspect the
  // delays.
  host.sleep = [this](std::chrono::milliseconds wait) { waits.push_back(wait); };
  host.resetService = [this] { ++resets; };
  // The process id is the real one, matching the suffix Load uses for a locked file.
  host.processId = [] { return static_cast<std::uint32_t>(GetCurrentProcessId()); };
  return host;
}

std::filesystem::path TestHost::driversDir() const { return root.path() / "Windows" / "System32" / "drivers"; }

// The runtime folder sits under the redirected ProgramData, in a subfolder fixed here.
std::filesystem::path TestHost::runtimeDir() const { return root.path() / "ProgramData" / "TALVEX" / "runtime"; }

AssetBytes embedded(std::string_view name) {
  contracts::Result<AssetBytes> bytes = EmbeddedAssets()(name);
  // EXPECT rather than ASSERT, so the test carries on with an empty result after reporting the
  // missing name.
  EXPECT_TRUE(bytes.ok()) << name;
  return bytes ? *bytes : AssetBytes();
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  // A missing or unreadable file yields an empty vector, because the stream fails before the first
  // read.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // The parent folder is not created here, so callers writing into a fresh runtime folder create
  // it first.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace talvex::nfapi
