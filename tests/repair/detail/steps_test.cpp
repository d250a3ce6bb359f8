// The parts of a program step that the run does not show on its own.
#include "repair/detail/steps.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::repair::detail {
namespace {

// name only labels the instantiated cases; path is the input and file is the expected tail.
struct FileNameCase {
  const char* name;
  std::string path;
  std::string file;
};

class FileNameTest : public ::testing::TestWithParam<FileNameCase> {};

// The split happens at whichever separator comes last, slash or backslash, so mixed separators and
// folders with blanks work. A path with no separator comes back whole, and an empty path stays
// empty.
TEST_P(FileNameTest, TakesWhatFollowsTheLastSeparator) { EXPECT_EQ(fileName(GetParam().path), GetParam().file); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameTest,
    ::testing::Values(FileNameCase{"Backslashes", "C:\\Windows\\System32\\netsh.exe", "netsh.exe"},
                      FileNameCase{"Slashes", "C:/Windows/Sysnative/ipconfig.exe", "ipconfig.exe"},
                      FileNameCase{"Mixed", "C:\\tools 1/sub\\netsh.exe", "netsh.exe"},
                      FileNameCase{"BareName", "netsh.exe", "netsh.exe"},
                      FileNameCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::repair::detail
