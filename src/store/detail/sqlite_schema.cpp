// Just enough of SQLite's CREATE TABLE grammar to find the row ID alias column: a tokenizer that
// knows SQLite's quoting and comments, and a walk over the top-level column list.
#include "store/detail/sqlite_schema.hpp"

#include <string>
#include <vector>

#include "contracts/text.hpp"

namespace talvex::store::detail {

namespace {

struct Token {
  enum class Kind { kWord, kQuoted, kString, kPunct };
  Kind kind;
  std::string text;  // a quoted identifier without its quotes; a punctuation character itself

  bool IsWord(std::string_view word) const { return kind == Kind::kWord && contracts::EqualFoldASCII(text, word); }
  bool IsPunct(char c) const { return kind == Kind::kPunct && text.size() == 1 && text[0] == c; }
  bool IsName() const { return kind == Kind::kWord || kind == Kind::kQuoted || kind == Kind::kString; }
};

using Tokens = std::vector<Token>;

bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// A quoted run starting at sql[pos] (the opening quote); a doubled closing quote stands for itself.
// Returns the position after the closing quote (the end of the text when it is missing).
std::size_t readQuoted(std::string_view sql, std::size_t pos, char close, std::string& out) {
  for (std::size_t i = pos + 1; i < sql.size(); ++i) {
    if (sql[i] != close) {
      out.push_back(sql[i]);
      continue;
    }
    if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
      out.push_back(close);
      ++i;
      continue;
    }
    return i + 1;
  }
  return sql.size();
}

// Returns the position after a comment starting at pos, or pos when none starts there.
std::size_t skipComment(std::string_view sql, std::size_t pos) {
  if (sql.substr(pos, 2) == "--") {
    const std::size_t end = sql.find('\n', pos);
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  if (sql.substr(pos, 2) == "/*") {
    const std::size_t end = sql.find("*/", pos + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  return pos;
}

Tokens tokenize(std::string_view sql) {
  Tokens tokens;
  std::size_t pos = 0;
  while (pos < sql.size()) {
    const auto c = static_cast<unsigned char>(sql[pos]);
    if (const std::size_t after = skipComment(sql, pos); after != pos) {
      pos = after;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++pos;
    } else if (isWordByte(c)) {
      const std::size_t start = pos;
      while (pos < sql.size() && isWordByte(static_cast<unsigned char>(sql[pos]))) {
        ++pos;
      }
      tokens.push_back({Token::Kind::kWord, std::string(sql.substr(start, pos - start))});
    } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
      Token t{c == '\'' ? Token::Kind::kString : Token::Kind::kQuoted, {}};
      pos = readQuoted(sql, pos, c == '[' ? ']' : static_cast<char>(c), t.text);
      tokens.push_back(std::move(t));
    } else {
      tokens.push_back({Token::Kind::kPunct, std::string(1, static_cast<char>(c))});
      ++pos;
    }
  }
  return tokens;
}

// The items of the top-level column list, split at the commas outside nested parentheses, and
// whether the statement ends in WITHOUT ROWID. Nothing when there is no complete column list.
struct ColumnList {
  std::vector<Tokens> items;
  bool withoutRowid = false;
};

std::optional<ColumnList> splitColumnList(const Tokens& tokens) {
  std::size_t i = 0;
  while (i < tokens.size() && !tokens[i].IsPunct('(')) {
    if (tokens[i].IsWord("AS")) {
      return std::nullopt;  // CREATE TABLE ... AS SELECT: no declared key
    }
    ++i;
  }
  if (i == tokens.size()) {
    return std::nullopt;
  }
  ColumnList list;
  list.items.emplace_back();
  int depth = 0;
  for (++i; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.IsPunct(')') && depth == 0) {
      break;
    }
    if (t.IsPunct(',') && depth == 0) {
      list.items.emplace_back();
      continue;
    }
    depth += t.IsPunct('(') ? 1 : t.IsPunct(')') ? -1 : 0;
    list.items.back().push_back(t);
  }
  if (i == tokens.size()) {
    return std::nullopt;
  }
  for (++i; i + 1 < tokens.size(); ++i) {
    if (tokens[i].IsWord("WITHOUT") && tokens[i + 1].IsWord("ROWID")) {
      list.withoutRowid = true;
    }
  }
  return list;
}

bool startsTableConstraint(const Tokens& item) {
  if (item.empty()) {
    return true;
  }
  const Token& t = item.front();
  return t.IsWord("CONSTRAINT") || t.IsWord("PRIMARY") || t.IsWord("UNIQUE") || t.IsWord("CHECK") ||
         t.IsWord("FOREIGN");
}

bool startsColumnConstraint(const Token& t) {
  static constexpr std::string_view kWords[] = {"CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
                                                "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS"};
  for (std::string_view w : kWords) {
    if (t.IsWord(w)) {
      return true;
    }
  }
  return false;
}

struct Column {
  std::string name;
  bool integerType = false;          // declared type exactly INTEGER
  bool primaryKey = false;           // column constraint PRIMARY KEY
  bool primaryKeyDescending = false;
};

// `item` is a column definition: name, optional type words (with optional arguments in
// parentheses), then constraints.
Column readColumn(const Tokens& item) {
  Column col;
  col.name = item.front().text;
  std::size_t i = 1;
  std::string type;
  bool typeArguments = false;
  while (i < item.size() && item[i].IsName() && !startsColumnConstraint(item[i])) {
    type += type.empty() ? item[i].text : " " + item[i].text;
    ++i;
  }
  if (i < item.size() && item[i].IsPunct('(')) {
    typeArguments = true;
  }
  col.integerType = !typeArguments && contracts::EqualFoldASCII(type, "INTEGER");
  int depth = 0;
  for (; i < item.size(); ++i) {
    depth += item[i].IsPunct('(') ? 1 : item[i].IsPunct(')') ? -1 : 0;
    if (depth != 0 || !item[i].IsWord("PRIMARY") || i + 1 >= item.size() || !item[i + 1].IsWord("KEY")) {
      continue;
    }
    col.primaryKey = true;
    col.primaryKeyDescending = i + 2 < item.size() && item[i + 2].IsWord("DESC");
  }
  return col;
}

// The single column named by a table constraint PRIMARY KEY(column [COLLATE x] [ASC|DESC]), or
// nothing when the constraint is another one or names several columns.
std::optional<std::string> tablePrimaryKeyColumn(const Tokens& item) {
  std::size_t i = 0;
  if (i < item.size() && item[i].IsWord("CONSTRAINT")) {
    i += 2;
  }
  if (i + 3 >= item.size() || !item[i].IsWord("PRIMARY") || !item[i + 1].IsWord("KEY") || !item[i + 2].IsPunct('(')) {
    return std::nullopt;
  }
  const Token& name = item[i + 3];
  for (std::size_t j = i + 4; j < item.size(); ++j) {
    if (item[j].IsPunct(',')) {
      return std::nullopt;
    }
    if (item[j].IsPunct(')')) {
      return name.IsName() ? std::optional<std::string>(name.text) : std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> rowidAliasColumn(std::string_view createSql) {
  const std::optional<ColumnList> list = splitColumnList(tokenize(createSql));
  if (!list || list->withoutRowid) {
    return std::nullopt;
  }
  std::vector<Column> columns;
  std::size_t i = 0;
  for (; i < list->items.size() && !startsTableConstraint(list->items[i]); ++i) {
    columns.push_back(readColumn(list->items[i]));
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].primaryKey) {
      // A table has one primary key; a column constraint decides it.
      return columns[c].integerType && !columns[c].primaryKeyDescending ? std::optional<std::size_t>(c) : std::nullopt;
    }
  }
  for (; i < list->items.size(); ++i) {
    const std::optional<std::string> name = tablePrimaryKeyColumn(list->items[i]);
    if (!name) {
      continue;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (contracts::EqualFoldASCII(columns[c].name, *name)) {
        return columns[c].integerType ? std::optional<std::size_t>(c) : std::nullopt;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace talvex::store::detail
