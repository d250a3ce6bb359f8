// ProgramFolder: a copy of TALVEX.exe in a folder of its own ("bin/<name>"), with ProgramData,
// LOCALAPPDATA and TEMP pointing into that folder while the object lives, for the tests that run the
// program itself. The system check's report lands beside the copy, and Wine keys its per-program
// settings by the copy's file name, so each copy is a case of its own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/child_process.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::entry {

inline constexpr std::chrono::seconds kProgramRunLimit{60};

// The folder of the running test binary, where the build puts the program beside it.
inline std::filesystem::path TestBinaryFolder() {
  wchar_t self[MAX_PATH] = {};
  // GetModuleFileNameW function (libloaderapi.h)
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
}

class ProgramFolder {
 public:
  explicit ProgramFolder(const std::string& name = "TALVEX.exe")
      : name_(name),
        programData_("ProgramData", folder_.File("ProgramData")),
        localAppData_("LOCALAPPDATA", folder_.File("LocalAppData")),
        temp_("TEMP", folder_.File("Temp")),
        tmp_("TMP", folder_.File("Temp")) {
    for (const char* sub : {"ProgramData", "LocalAppData", "Temp", "bin"}) {
      std::filesystem::create_directories(folder_.path() / sub);
    }
    std::error_code copied;
    std::filesystem::copy_file(TestBinaryFolder() / TALVEX_PROGRAM_NAME, folder_.path() / "bin" / name_, copied);
    EXPECT_FALSE(copied) << "copying the program: " << copied.message();
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  platform::ChildProcessResult Run(const std::vector<std::string>& arguments) const {
    return platform::SystemChildProcessRunner()->Run(Program(), arguments, kProgramRunLimit);
  }
  std::string Program() const { return folder_.File("bin/" + name_); }
  std::string File(std::string_view relative) const { return folder_.File(relative); }
  std::string Log() const { return test::ReadFile(folder_.File("ProgramData/TALVEX/talvex.log")); }
  std::string SelfcheckReport() const { return test::ReadFile(folder_.File("bin/selfcheck-report.txt")); }
  std::string DriverReport() const { return test::ReadFile(folder_.File("ProgramData/TALVEX/drivercheck-report.txt")); }

 private:
  test::TempFolder folder_{"talvex-exe"};
  std::string name_;
  test::ScopedEnvironment programData_;
  test::ScopedEnvironment localAppData_;
  test::ScopedEnvironment temp_;
  test::ScopedEnvironment tmp_;
};

}  // namespace talvex::entry
