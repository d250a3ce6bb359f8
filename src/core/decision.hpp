// Decision: what the allocation engine decided for one process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "contracts/models.hpp"

namespace talvex::core {

enum class DecisionKind : std::int32_t {
  Direct = 0,   // the process talks to the network itself
  UseNode = 1,  // the returned node serves it
  Block = 2,    // its connections are refused
};

struct Decision {
  DecisionKind kind = DecisionKind::Direct;
  std::optional<contracts::NodeRecord> node;  // a copy of the chosen node; set only for UseNode
  std::string reason;                         // always set; shown to the user as it stands
};

}  // namespace talvex::core
