#include "winapi/win/process_command_line.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "winapi/win/helper_process.hpp"

namespace talvex::winapi::win {
namespace {

using testing::HelperProcess;
using testing::WatchedProcess;
using namespace std::chrono_literals;

std::string utf8(std::wstring_view text) {
  return contracts::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

struct LineCase {
  const char* what;
  std::vector<std::wstring> words;
};

// A command line is capped at 32,767 characters with its terminator; the helper's path and its
// report file take a few hundred of them.
const std::wstring kLongWord(32'000, L'长');

const LineCase kLines[] = {
    {"Chinese text", {L"模拟器", L"--comment", L"\"雷电 多开 3\"", L"--startvm", L"虚拟机"}},
    {"quotes of both kinds, escaped ones and empty ones",
     {L"\"a \\\"quoted\\\" word\"", L"'single'", L"\"\"", L"--comment", L"\"MEmu_7\""}},
    {"a line of 32,000 characters and more", {kLongWord}},
};

// The line as it reaches the helper: its arguments behind "wait", the report file last.
std::vector<std::wstring> waitWith(const std::vector<std::wstring>& words) {
  std::vector<std::wstring> arguments{L"wait"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  return arguments;
}

TEST(CommandLineFromParameters, ReadsBackTheLineAHelperWasStartedWithExactly) {
  for (const LineCase& c : kLines) {
    HelperProcess helper(waitWith(c.words));
    ASSERT_EQ(helper.WaitForReports(1).size(), 1u) << c.what;
    const std::string expected = utf8(helper.commandLine());
    const std::string read = commandLineFromParameters(helper.pid());
    EXPECT_EQ(read.size(), expected.size()) << c.what;
    EXPECT_TRUE(read == expected) << c.what << ": read back as " << read.substr(0, 300);
  }
}

TEST(CommandLineFromParameters, ReadsThisProcessAsTheSystemHandedItsLine) {
  const wchar_t* own = GetCommandLineW();
  EXPECT_EQ(commandLineFromParameters(GetCurrentProcessId()), utf8(std::wstring_view(own, wcslen(own))));
}

TEST(CommandLineFromParameters, GivesTheEmptyTextForProcessesItCannotRead) {
  EXPECT_EQ(commandLineFromParameters(0), "") << "process 0";
  HelperProcess helper(waitWith({L"gone"}));
  ASSERT_EQ(helper.WaitForReports(1).size(), 1u);
  // The watcher keeps the ended process's object (and so its ID) alive: it can still be opened,
  // but holds no memory to read.
  const WatchedProcess watched(helper.pid());
  helper.Terminate();
  ASSERT_TRUE(watched.Ended(10s));
  EXPECT_EQ(commandLineFromParameters(helper.pid()), "");
}

// Where the system has the query (Windows 8.1 and later) both ways agree; the engine takes the
// query's answer first and reads the process's memory only when there is none.
TEST(ProcessCommandLine, AgreesWithTheQueryWhereTheSystemAnswersIt) {
  HelperProcess helper(waitWith(kLines[0].words));
  ASSERT_EQ(helper.WaitForReports(1).size(), 1u);
  const std::string expected = utf8(helper.commandLine());
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, helper.pid());
  ASSERT_NE(process, nullptr);
  const std::optional<std::string> answered = commandLineFromQuery(process);
  if (answered) {
    EXPECT_EQ(*answered, expected);
  } else {
    std::printf("note: this system has no command-line query; only the process parameters are read\n");
  }
  EXPECT_EQ(processCommandLine(process, helper.pid()), expected);
  CloseHandle(process);
}

}  // namespace
}  // namespace talvex::winapi::win
