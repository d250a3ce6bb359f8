// NOT SECURE. The test double behind ProtectBytes/UnprotectBytes for linux builds, which never store
// real passwords: a fixed marker followed by the bytes XOR-ed with a fixed key. It is reversible by
// anyone and exists only so that the state store and its tests behave as on Windows, including the
// refusal of a text that this "machine" did not protect.
#include "platform/credential.hpp"

#include <algorithm>
#include <array>

namespace talvex::platform {

namespace {

// "TVXTD1" + 0x00: tells a text of this double from random bytes, as DPAPI tells its own blobs.
constexpr std::array<std::uint8_t, 7> kMarker = {'T', 'V', 'X', 'T', 'D', '1', 0x00};
constexpr std::uint8_t kKey = 0x5A;

}  // namespace

contracts::Result<std::vector<std::uint8_t>> ProtectBytes(std::span<const std::uint8_t> plain) {
  std::vector<std::uint8_t> out(kMarker.begin(), kMarker.end());
  out.reserve(kMarker.size() + plain.size());
  for (std::uint8_t b : plain) {
    out.push_back(static_cast<std::uint8_t>(b ^ kKey));
  }
  return out;
}

contracts::Result<std::vector<std::uint8_t>> UnprotectBytes(std::span<const std::uint8_t> protectedBytes) {
  if (protectedBytes.size() < kMarker.size() ||
      !std::equal(kMarker.begin(), kMarker.end(), protectedBytes.begin())) {
    return contracts::Error("the data was not protected on this machine (linux test double)");
  }
  std::vector<std::uint8_t> out;
  out.reserve(protectedBytes.size() - kMarker.size());
  for (std::size_t i = kMarker.size(); i < protectedBytes.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(protectedBytes[i] ^ kKey));
  }
  return out;
}

}  // namespace talvex::platform
