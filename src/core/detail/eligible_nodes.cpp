// Usable nodes sorted by their number without copying the records.
#include "core/detail/eligible_nodes.hpp"

#include <cstdint>
#include <limits>

#include "core/detail/int32_text.hpp"
#include "core/process_policy.hpp"

namespace talvex::core::detail {
namespace {

struct Keyed {
  std::int32_t key;
  const contracts::NodeRecord* node;
};

// Stable insertion sort: node lists arrive mostly in number order, where it runs in linear time.
void insertionSortByKey(std::vector<Keyed>& items) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    Keyed item = items[i];
    std::size_t j = i;
    while (j > 0 && items[j - 1].key > item.key) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

}  // namespace

std::vector<const contracts::NodeRecord*> eligibleSorted(std::span<const contracts::NodeRecord> nodes) {
  std::vector<Keyed> keyed;
  keyed.reserve(nodes.size());
  for (const contracts::NodeRecord& node : nodes) {
    if (!IsNodeUsable(node)) continue;
    std::int32_t key = parseInt32(node.ID).value_or(std::numeric_limits<std::int32_t>::max());
    keyed.push_back({key, &node});
  }
  insertionSortByKey(keyed);
  std::vector<const contracts::NodeRecord*> sorted;
  sorted.reserve(keyed.size());
  for (const Keyed& item : keyed) sorted.push_back(item.node);
  return sorted;
}

}  // namespace talvex::core::detail
