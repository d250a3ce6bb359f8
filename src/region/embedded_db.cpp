// Where the linker put the embedded region database.
#include "region/embedded_db.hpp"

// Defined by the generated assembler file (embed_bytes.S.in). The asm labels give the symbols the
// same name on every target: i686 Windows would otherwise prefix C names with an underscore.
extern "C" const unsigned char talvex_region_db_begin[] __asm__("talvex_region_db_begin");
extern "C" const unsigned char talvex_region_db_end[] __asm__("talvex_region_db_end");

namespace talvex::region {

std::span<const std::byte> EmbeddedRegionDatabase() noexcept {
  const auto* begin = reinterpret_cast<const std::byte*>(talvex_region_db_begin);
  const auto* end = reinterpret_cast<const std::byte*>(talvex_region_db_end);
  return {begin, end};
}

}  // namespace talvex::region
