// The layout of one crash entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/time.hpp"

namespace talvex::crash::detail {

// What pruning looks for at the start of a line: "==== ", the product word of exactly six one-byte
// letters, a blank, "崩溃" (two three-byte characters) and a blank.
inline constexpr std::string_view kEntryHeader = "==== TALVEX 崩溃 ";
static_assert(kEntryHeader.size() == 19);
inline constexpr std::string_view kEntryHeaderEnd = " ====";

struct EntryFacts {
  contracts::Time at;
  std::string_view site;
  std::string_view build;  // "<toolchain> / <os>-<arch>"
  std::int64_t processes = 0;
  std::int64_t nodes = 0;
  std::int64_t allocations = 0;
  std::string_view extra;    // the context text; "" for none
  std::string_view failure;  // the failure value's text
  std::string_view stack;    // whole lines, each ending in LF
};

// The entry with its closing empty line.
std::string buildEntry(const EntryFacts& facts);

}  // namespace talvex::crash::detail
