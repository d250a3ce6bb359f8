// Demangling through the Itanium C++ ABI runtime, which both the GCC and the MinGW toolchains ship.
#include "crash/detail/demangle.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace talvex::crash::detail {

namespace {

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

}  // namespace

std::optional<std::string> demangle(const char* mangled) {
  int status = 0;
  const std::unique_ptr<char, FreeDeleter> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status));
  if (readable == nullptr) return std::nullopt;
  return std::string(readable.get());
}

}  // namespace talvex::crash::detail
