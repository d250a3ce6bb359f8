// The process-wide Discovery, replaced as a whole under one lock.
#include "vm/detail/default_discovery.hpp"

#include <mutex>
#include <utility>

namespace talvex::vm::detail {
namespace {

struct DefaultSlot {
  std::mutex lock;
  std::shared_ptr<Discovery> discovery;
};

DefaultSlot& defaultSlot() {
  // This is a function-local static, so it is built once on first call, and that start is
  // thread-safe.
  static DefaultSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<Discovery> DefaultDiscovery() {
  DefaultSlot& slot = defaultSlot();
  std::lock_guard<std::mutex> hold(slot.lock);
  // This is made under the lock, so callers that arrive together share one instance. After
  // ReplaceDefaultDiscovery(nullptr), the next call builds a fresh one.
  if (!slot.discovery) slot.discovery = std::make_shared<Discovery>(HostSystem());
  return slot.discovery;
}

void ReplaceDefaultDiscovery(std::shared_ptr<Discovery> discovery) {
  DefaultSlot& slot = defaultSlot();
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.discovery = std::move(discovery);
}

}  // namespace talvex::vm::detail
