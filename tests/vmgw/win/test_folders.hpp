// TestFolders: ProgramData, LOCALAPPDATA and the temporary folder (TMP and TEMP) pointed into a
// folder of the test's own for its duration, so that nothing the binding writes out stays behind.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::vmgw::testing {

class TestFolders {
 public:
  TestFolders() : root_("windivert") {
    for (const char* sub : {"ProgramData", "Local", "Temp"}) {
      std::filesystem::create_directories(root_.path() / sub);
    }
    set("ProgramData", root_.File("ProgramData"));
    set("LOCALAPPDATA", root_.File("Local"));
    set("TMP", root_.File("Temp"));
    set("TEMP", root_.File("Temp"));
  }

  ~TestFolders() {
    while (!overrides_.empty()) overrides_.pop_back();
  }
  TestFolders(const TestFolders&) = delete;
  TestFolders& operator=(const TestFolders&) = delete;

  // Takes the variable away for the rest of the test.
  void unset(const std::string& name) { set(name, ""); }

  std::filesystem::path programData() const { return root_.path() / "ProgramData" / "TALVEX" / "windivert"; }
  std::filesystem::path localAppData() const { return root_.path() / "Local" / "TALVEX" / "windivert"; }
  std::filesystem::path temp() const { return root_.path() / "Temp" / "TALVEX-windivert"; }

 private:
  void set(const std::string& name, const std::string& value) {
    overrides_.push_back(std::make_unique<test::ScopedEnvironment>(name, value));
  }

  test::TempFolder root_;
  // Restored last-set first (see the destructor), so a variable set twice ends as it was before.
  std::vector<std::unique_ptr<test::ScopedEnvironment>> overrides_;
};

inline bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether another handle may open the file for writing, or delete it, right now.
inline bool writable(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}
inline bool deletable(const std::filesystem::path& file) { return DeleteFileW(file.wstring().c_str()) != 0; }

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  const std::string text = test::ReadFile(test::Utf8Of(file));
  return {text.begin(), text.end()};
}

}  // namespace talvex::vmgw::testing
