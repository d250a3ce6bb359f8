// One line of the self-check report: "[<Status>] <Name>: <Detail>".
#pragma once

#include <string>

namespace talvex::selfcheck {

// Status is one of "PASS", "WARN", "FAIL", "INFO" and "SKIP"; only "FAIL" fails the check.
struct Item {
  std::string Status;
  std::string Name;
  std::string Detail;

  friend bool operator==(const Item&, const Item&) = default;
};

}  // namespace talvex::selfcheck
