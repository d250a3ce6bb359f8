// Fuzzes the node list reader with arbitrary text, then writes what it accepted and reads that
// again. The format does not promise a round trip (values are written without escaping, so a
// password holding "|" reads back otherwise), so the second reading is only exercised; what must
// hold is what the reader promises for every input: no crash, every bad line reported with a
// message and its place, and every accepted node usable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/models.hpp"
#include "core/node_parser.hpp"

namespace {

using talvex::contracts::NodeRecord;
using talvex::core::ParsedNodes;

bool isMarkedMac(std::string_view mac) {
  return mac.size() == 17 && std::string_view("26AE").find(mac[1]) != std::string_view::npos;
}

void requireSound(const ParsedNodes& parsed) {
  for (const NodeRecord& node : parsed.Nodes) {
    if (node.Host.empty() || node.Port < 1 || node.Port > 65535 || !isMarkedMac(node.MacAddress) || !node.ID.empty()) {
      __builtin_trap();
    }
  }
  std::int32_t previous = 0;
  for (const auto& error : parsed.Errors) {
    if (error.Message.empty() || error.Source.empty() || error.LineNumber <= previous) __builtin_trap();
    previous = error.LineNumber;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedNodes first = talvex::core::ParseMany(text, {});
  requireSound(first);

  std::string written;
  for (const NodeRecord& node : first.Nodes) {
    written += talvex::core::Serialize(node);
    written += '\n';
  }
  const ParsedNodes second = talvex::core::ParseMany(written, {});
  requireSound(second);
  // Reading the text again on top of what it gave refuses every line that gave a node.
  const ParsedNodes again = talvex::core::ParseMany(text, first.Nodes);
  if (!again.Nodes.empty()) __builtin_trap();
  return 0;
}
