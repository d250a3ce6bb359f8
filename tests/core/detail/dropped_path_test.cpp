/*
 * Table-driven checks of cleanDroppedPath. It strips blanks and quotes around the text and turns
 * file URLs, in any letter case, into backslash Windows paths, with a host part giving a UNC path.
 */
#include "core/detail/dropped_path.hpp"

#include <gtest/gtest.h>

namespace talvex::core::detail {
namespace {

TEST(CleanDroppedPath, UnquotesAndTurnsFileURLsIntoWindowsPaths) {
  struct {
    const char* input;
    const char* want;
  } cases[] = {
      {"  \"C:\\Games\\x.EXE\"  ", "C:\\Games\\x.EXE"},
      {"'D:\\a b\\c.exe'", "D:\\a b\\c.exe"},
      {"file:///C:/Games/x.exe", "C:\\Games\\x.exe"},
      {"FILE:///C:/x.exe", "C:\\x.exe"},
      {"file://server/share/x.exe", "\\\\server\\share\\x.exe"},
      {"\"file:///C:/x.exe \"", "C:\\x.exe"},
      {"file://", "file://"},
      {"/home/u/app", "/home/u/app"},
      {" \" ' ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanDroppedPath(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace talvex::core::detail
