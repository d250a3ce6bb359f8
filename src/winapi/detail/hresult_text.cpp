// COM result texts.
#include "winapi/detail/hresult_text.hpp"

#include "contracts/format.hpp"

namespace talvex::winapi::detail {

std::string hresultText(std::int32_t result) {
  // The cast keeps the bits, so -2147024894 prints as 0x80070002.
  return contracts::Format("0x%08X", static_cast<std::uint32_t>(result));
}

}  // namespace talvex::winapi::detail
