// Stack capture with the C library's backtrace() and backtrace_symbols().
#include "crash/detail/stack_trace.hpp"

#include <execinfo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "contracts/format.hpp"
#include "crash/detail/demangle.hpp"

namespace talvex::crash::detail {

namespace {

// backtrace stops at this many frames, counting captureStack's own and the skipped ones, so deeper
// callers are dropped.
constexpr int kMaxFrames = 128;

// backtrace_symbols returns one malloc'd block holding both the pointer array and its strings, so
// a single free releases everything.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// "module(_ZN3foo3barEv+0x1c) [0x...]" with the mangled name made readable; other forms unchanged.
std::string readableFrame(std::string_view symbol) {
  // Only a name between '(' and the first '+' after it is demangled; "lib.so(+0x1c)" has no name,
  // so it is returned as is, like a line without either sign.
  const std::size_t open = symbol.find('(');
  const std::size_t plus = symbol.find('+', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) return std::string(symbol);
  const std::string mangled(symbol.substr(open + 1, plus - open - 1));
  const std::optional<std::string> readable = demangle(mangled.c_str());
  // A name demangle cannot read leaves the whole frame text unchanged.
  if (!readable) return std::string(symbol);
  std::string out(symbol.substr(0, open + 1));
  out.append(*readable).append(symbol.substr(plus));
  return out;
}

}  // namespace

std::string captureStack(int skip) {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  // skip counts callers to drop above this frame; skip 0 drops only captureStack itself.
  const int first = skip + 1;  // this function
  if (count <= first) return {};
  // Symbols are asked for only the kept frames, so index i here matches frames[first + i].
  std::unique_ptr<char*, FreeDeleter> symbols(backtrace_symbols(frames + first, count - first));
  std::string dump;
  for (int i = 0; i < count - first; ++i) {
    // When backtrace_symbols fails, each frame falls back to its raw address.
    const std::string text = symbols ? readableFrame(symbols.get()[i])
                                     : contracts::Format("[0x%x]", reinterpret_cast<std::uintptr_t>(frames[first + i]));
    dump.append(contracts::Format("#%d %s\n", i, text));
  }
  return dump;
}

}  // namespace talvex::crash::detail
