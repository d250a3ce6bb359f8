// Guest MACs, ARP answers and where each guest was last seen.
#include "vm/detail/guest_address.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "vm/detail/dotted_ipv4.hpp"

namespace talvex::vm::detail {
namespace {

// As a decimal integer with an optional sign; anything else (and an overflow) is 0.
std::int64_t numberOrZero(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (!contracts::IsASCIIDigit(c)) return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string hexKey(const platform::MacAddress& mac) {
  std::string key;
  for (std::uint8_t byte : mac) key += contracts::Format("%02x", static_cast<unsigned>(byte));
  return key;
}

struct LastSeen {
  std::mutex lock;
  std::map<std::string, std::string> addresses;
};

LastSeen& lastSeen() {
  // Made on first use and kept for the process: ResolveVMIPs may run until the very end.
  static LastSeen* table = new LastSeen;
  return *table;
}

}  // namespace

std::string vmMacForIP(std::string_view address) {
  const std::vector<std::string_view> parts = contracts::Split(address, ".");
  if (parts.size() != 4) return "00:50:56:00:00:01";
  const std::int64_t c = numberOrZero(parts[2]);
  const std::int64_t d = numberOrZero(parts[3]);
  return contracts::Format("00:50:56:%02X:%02X:%02X", static_cast<unsigned>(c & 0x3F),
                           static_cast<unsigned>((d >> 8) & 0xFF), static_cast<unsigned>(d & 0xFF));
}

std::optional<std::string> arpMacKey(std::string_view mac) {
  std::string key;
  for (char c : contracts::ToLowerASCII(contracts::TrimSpace(mac))) {
    if (c == ':' || c == '-' || c == '.') continue;
    if (!contracts::IsASCIIDigit(c) && (c < 'a' || c > 'f')) return std::nullopt;
    key += c;
  }
  if (key.size() != 12) return std::nullopt;
  return key;
}

bool arpAskable(std::string_view address) {
  const auto value = parseDottedIPv4(address);
  return value.has_value() && *value != 0;
}

std::map<std::string, std::optional<std::string>> askArp(const System& system, const std::vector<std::string>& addresses,
                                                         std::size_t inFlight) {
  std::vector<std::string> asked;
  std::map<std::string, std::optional<std::string>> answers;
  for (const std::string& address : addresses) {
    if (!answers.emplace(address, std::nullopt).second) continue;
    if (arpAskable(address)) asked.push_back(address);
  }
  std::vector<std::optional<std::string>> found(asked.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < asked.size(); i = next++) {
      // A seam that throws counts as no answer; an exception must not end this thread.
      try {
        if (auto mac = system.arpLookup(asked[i])) found[i] = hexKey(*mac);
      } catch (const std::exception&) {
      }
    }
  };
  // A silent address blocks its thread for the system's whole ARP time-out, so they are asked side
  // by side: a refresh then costs about one time-out per inFlight silent addresses.
  std::vector<std::thread> threads;
  const std::size_t count = std::min(std::max<std::size_t>(inFlight, 1), asked.size());
  threads.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads already started take the rest
    }
  }
  if (threads.empty()) work();
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < asked.size(); ++i) answers[asked[i]] = std::move(found[i]);
  return answers;
}

std::optional<std::string> lastSeenAddress(const std::string& vmID) {
  LastSeen& table = lastSeen();
  std::lock_guard<std::mutex> hold(table.lock);
  const auto found = table.addresses.find(vmID);
  if (found == table.addresses.end()) return std::nullopt;
  return found->second;
}

void rememberSeenAddress(const std::string& vmID, const std::string& address) {
  LastSeen& table = lastSeen();
  std::lock_guard<std::mutex> hold(table.lock);
  table.addresses[vmID] = address;
}

}  // namespace talvex::vm::detail
