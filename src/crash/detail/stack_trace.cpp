// The size limit of stack dumps.
#include "crash/detail/stack_trace.hpp"

namespace talvex::crash::detail {

std::string limitStack(std::string dump) {
  if (dump.size() <= kStackLimit) return dump;
  const std::size_t lastEnd = dump.rfind('\n', kStackLimit - 1);
  if (lastEnd == std::string::npos) {
    dump.resize(kStackLimit - 1);  // one endless line: cut it and end it
    dump.push_back('\n');
    return dump;
  }
  dump.resize(lastEnd + 1);
  return dump;
}

}  // namespace talvex::crash::detail
