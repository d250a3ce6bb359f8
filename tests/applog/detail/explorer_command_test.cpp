/*
 * Tests explorerCommandLine, which quotes the Explorer program and the log path as one argument
 * each, puts "/select," right before the quoted path when the file is to be selected, and doubles
 * a trailing backslash. It refuses a quote, line break, tab or NUL in the path, an empty path, and
 * a quote in the program path.
 */
#include "applog/detail/explorer_command.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::applog::detail {
namespace {

constexpr const char* kExplorer = R"(C:\Windows\explorer.exe)";

struct ExplorerCase {
  ExplorerView view;
  const char* path;
  const char* line;
};

// In the select view "/select," is followed by the quoted path with no blank between them.
const ExplorerCase kQuoted[] = {
    {ExplorerView::kSelectFile, R"(C:\ProgramData\TALVEX\talvex.log)",
     R"("C:\Windows\explorer.exe" /select,"C:\ProgramData\TALVEX\talvex.log")"},
    {ExplorerView::kOpenFolder, R"(C:\ProgramData\TALVEX)", R"("C:\Windows\explorer.exe" "C:\ProgramData\TALVEX")"},
    // Blanks and commas stay inside the one quoted path.
    {ExplorerView::kSelectFile, R"(C:\Users\李 雷\AppData\Local\Temp\TALVEX-talvex.log)",
     R"("C:\Windows\explorer.exe" /select,"C:\Users\李 雷\AppData\Local\Temp\TALVEX-talvex.log")"},
    {ExplorerView::kOpenFolder, R"(D:\a,b /root,C:\x)", R"("C:\Windows\explorer.exe" "D:\a,b /root,C:\x")"},
    // A trailing backslash would escape the closing quote; doubled, it stays a backslash.
    {ExplorerView::kOpenFolder, R"(C:\)", R"("C:\Windows\explorer.exe" "C:\\")"},
    {ExplorerView::kOpenFolder, R"(\\server\share\\)", R"("C:\Windows\explorer.exe" "\\server\share\\\\")"},
};

TEST(ExplorerCommandLine, QuotesTheProgramAndThePathWhole) {
  for (const ExplorerCase& c : kQuoted) {
    SCOPED_TRACE(c.path);
    contracts::Result<std::string> line = explorerCommandLine(kExplorer, c.view, c.path);
    ASSERT_TRUE(line.ok()) << line.error().message();
    EXPECT_EQ(*line, c.line);
  }
}

// A quote would close the quoted path early and let the rest, here "/root,...", stand as an
// argument of its own; line breaks, tabs and NUL are refused as well, and so is an empty path.
TEST(ExplorerCommandLine, RefusesPathsThatCouldEndTheArgument) {
  const std::string kRefused[] = {
      R"(C:\x" /root,"C:\evil)",
      std::string("C:\\log\nfile"),
      std::string("C:\\log\tfile"),
      std::string("C:\\log\0file", 11),
      "",
  };
  for (const std::string& path : kRefused) {
    SCOPED_TRACE(path);
    contracts::Result<std::string> line = explorerCommandLine(kExplorer, ExplorerView::kSelectFile, path);
    ASSERT_FALSE(line.ok());
    // Matched with find, so the error may carry more text around this phrase.
    EXPECT_NE(line.error().message().find("日志路径含有不能交给资源管理器的字符"), std::string::npos);
  }
}

TEST(ExplorerCommandLine, RefusesAnUnquotableProgramPath) {
  EXPECT_FALSE(explorerCommandLine(R"(C:\Win"dows\explorer.exe)", ExplorerView::kOpenFolder, R"(C:\x)").ok());
}

}  // namespace
}  // namespace talvex::applog::detail
