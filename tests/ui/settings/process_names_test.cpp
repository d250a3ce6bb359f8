/*
 * Tests turning a typed list of process names, one per line, into a set of file names, then
 * ordering that set and joining it back into text. Each line keeps only its last path part, with
 * blanks trimmed, including Unicode spaces. Comments and blank lines are dropped, and .exe is
 * added where missing in any case. Names differing only in case stay apart, and duplicates merge.
 */
#include "ui/settings/process_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace talvex::ui {
namespace {

using Names = std::set<std::string>;

TEST(ParseProcessNames, ReadsOneNormalisedNameALine) {
  struct Case {
    std::string name;
    std::string text;
    Names want;
  };
  const std::vector<Case> cases = {
      {"comment, blank, two spellings of one name, bare .exe, blanks around",
       "# my games\r\n\r\nGame\r\nC:\\Games\\Game.exe\r\n.exe\r\n  other.EXE \r\n", {"Game.exe", "other.EXE"}},
      {"names equal but for case stay two", "Game.exe\ngame.exe", {"Game.exe", "game.exe"}},
      {"ideographic spaces trimmed", "\u3000Game\u3000\n", {"Game.exe"}},
      {"no-break space trimmed", "\u00a0a.exe\u00a0", {"a.exe"}},
      {"a comment after blanks", "   # note\nb", {"b.exe"}},
      {"POSIX separators", "/opt/x/tool", {"tool.exe"}},
      {"bare .exe in any case", ".EXE\n.exe", {".EXE"}},
      {"a line of blanks only", " \t \r\n", {}},
      {"empty text", "", {}},
      {"NUL ends a line", std::string("a\0b", 3), {"a.exe", "b.exe"}},
      {"a trailing separator leaves nothing", "C:\\Games\\", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseProcessNames(c.text), c.want);
  }
}

TEST(ParseProcessNames, TakesBadInputWhole) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "p" + std::to_string(i) + "\r\n";
  EXPECT_EQ(parseProcessNames(many).size(), 10000u);

  const std::string longLine(1 << 20, 'x');
  const Names one = parseProcessNames(longLine);
  ASSERT_EQ(one.size(), 1u);
  // The single name is the whole line plus the four characters of .exe.
  EXPECT_EQ(one.begin()->size(), longLine.size() + 4);

  const std::string nuls(1000, '\0');
  EXPECT_TRUE(parseProcessNames(nuls).empty());
}

TEST(SortedNames, OrdersByLowerCaseThenByBytes) {
  // Sorting compares case-folded text first and breaks ties by bytes: A.exe comes before a.exe,
  // and GAME before Game before game.
  const Names names = {"b.exe", "A.exe", "game.exe", "Game.exe", "GAME.exe", "a.exe"};
  const std::vector<std::string> want = {"A.exe", "a.exe", "b.exe", "GAME.exe", "Game.exe", "game.exe"};
  EXPECT_EQ(sortedNames(names), want);
  EXPECT_EQ(sortedNames(names), sortedNames(Names(want.begin(), want.end())));
  EXPECT_TRUE(sortedNames({}).empty());
}

TEST(JoinNames, JoinsWithCrLf) {
  // Lines are joined with CR LF, and no line ending follows the last one.
  EXPECT_EQ(joinNames({"a.exe", "b.exe"}), "a.exe\r\nb.exe");
  EXPECT_EQ(joinNames({}), "");
}

}  // namespace
}  // namespace talvex::ui
