// Fuzzes the state-file reader. Any bytes must give a state or an error, never a crash; and a state
// that was read must survive a write and a second read unchanged, or a save would alter the user's
// library behind their back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/detail/state_decoder.hpp"
#include "store/detail/state_encoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using talvex::store::detail::decodeState;
  using talvex::store::detail::encodeState;

  const std::string_view json(reinterpret_cast<const char*>(data), size);
  auto first = decodeState(json);
  if (!first.ok()) return 0;

  const std::string written = encodeState(first.value());
  auto second = decodeState(written);
  if (!second.ok()) __builtin_trap();  // we wrote a file we cannot read back
  if (encodeState(second.value()) != written) __builtin_trap();  // a save changed the state
  return 0;
}
