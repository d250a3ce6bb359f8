// Reading the counted string of a command-line reply without trusting its address.
#include "winapi/detail/command_line_info.hpp"

#include <cstdint>
#include <cstring>

#include "contracts/text.hpp"

namespace talvex::winapi::detail {

namespace {

// The counted string's header: two 16-bit fields, then the address aligned as a pointer.
constexpr std::size_t kAddressOffset = alignof(void*) > 4 ? alignof(void*) : 4;
constexpr std::size_t kHeaderBytes = kAddressOffset + sizeof(void*);

}  // namespace

bool commandLineInfoSizeUsable(std::size_t size) noexcept {
  return size >= kMinCommandLineInfoBytes && size <= kMaxCommandLineInfoBytes;
}

std::string commandLineFromInfo(std::span<const std::byte> reply) {
  if (reply.size() < kHeaderBytes) return {};
  std::uint16_t lengthBytes = 0;
  std::memcpy(&lengthBytes, reply.data(), sizeof lengthBytes);
  std::uintptr_t address = 0;
  std::memcpy(&address, reply.data() + kAddressOffset, sizeof address);

  const auto first = reinterpret_cast<std::uintptr_t>(reply.data()) + kHeaderBytes;
  const auto end = reinterpret_cast<std::uintptr_t>(reply.data()) + reply.size();
  if (address < first || address > end || lengthBytes > end - address) return {};

  std::u16string units(lengthBytes / 2, u'\0');
  std::memcpy(units.data(), reply.data() + (address - reinterpret_cast<std::uintptr_t>(reply.data())),
              units.size() * sizeof(char16_t));
  return contracts::Utf16ToUtf8(units);
}

}  // namespace talvex::winapi::detail
