// The resources TALVEX.exe carries, read from the file as data: the application manifest (the
// administrator request and per-monitor DPI awareness) and the program's icon "APP".
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace talvex::entry {
namespace {

// Builds the path from the running test executable's own location: GetModuleFileNameW with a null
// module gives that executable's file, and TALVEX_PROGRAM_NAME is joined onto its folder, so the
// program has to be deployed next to the tests.
std::filesystem::path programBesideTheTests() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / TALVEX_PROGRAM_NAME;
}

class ProgramImage {
 public:
  // Maps the program as a resource-only image. On failure module_ stays null, and each test turns
  // that into a failed assertion that reports GetLastError.
  ProgramImage()
      // LoadLibraryExW function (libloaderapi.h): as data, so nothing of the program runs.
      : module_(LoadLibraryExW(programBesideTheTests().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ProgramImage() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Copying is deleted so that each handle is freed exactly once, by the one object that loaded
  // it.
  ProgramImage(const ProgramImage&) = delete;
  ProgramImage& operator=(const ProgramImage&) = delete;

  HMODULE get() const { return module_; }

  // Returns the resource's raw bytes, sized by SizeofResource rather than by a terminating zero.
  // An absent resource or a failed lock gives an empty string, which the tests treat as missing.
  std::string resourceText(const wchar_t* name, const wchar_t* type) const {
    const HRSRC resource = FindResourceW(module_, name, type);
    if (resource == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module_, resource);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes != nullptr ? std::string(bytes, SizeofResource(module_, resource)) : std::string();
  }

 private:
  HMODULE module_;
};

TEST(TalvexExeResources, TheManifestAsksForAnAdministratorAndPerMonitorDpi) {
  const ProgramImage image;
  ASSERT_NE(image.get(), nullptr) << "LoadLibraryExW: " << GetLastError();
  // Type 24 is RT_MANIFEST, and ID 1 is the manifest that Windows applies to an executable's own
  // process.
  const std::string manifest = image.resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("requireAdministrator"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                          "PerMonitorV2, PerMonitor</dpiAwareness>"),
            std::string::npos)
      << manifest;
  // The older dpiAware element must carry the per-monitor value as well, for systems that do not
  // read dpiAwareness.
  EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << manifest;
}

TEST(TalvexExeResources, CarriesTheIconApp) {
  const ProgramImage image;
  ASSERT_NE(image.get(), nullptr) << "LoadLibraryExW: " << GetLastError();
  // Only the presence of the icon group named "APP" is checked, not the images it lists.
  EXPECT_NE(FindResourceW(image.get(), L"APP", MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
}

}  // namespace
}  // namespace talvex::entry
