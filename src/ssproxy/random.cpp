// The public face of the package's random source.
#include "ssproxy/random.hpp"

#include "ssproxy/detail/gcrypt_support.hpp"

namespace talvex::ssproxy {

contracts::Status RandomBytes(std::span<std::byte> out) { return detail::randomBytes(out); }

}  // namespace talvex::ssproxy
