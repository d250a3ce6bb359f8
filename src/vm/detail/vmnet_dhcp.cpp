// VMware's DHCP file: its location, its subnet blocks, backups and the service restart.
#include "vm/detail/vmnet_dhcp.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/files.hpp"
#include "vm/detail/dotted_ipv4.hpp"
#include "vm/tools.hpp"

namespace talvex::vm::detail {
namespace {

constexpr std::array<std::string_view, 2> kDhcpServices = {"VMnetDHCP", "VMware DHCP Service"};
constexpr int kServiceStopped = 1;  // the number `sc query` prints before "STOPPED"

// The scanner of the subnet line: each step consumes what it matches or fails.
class LineMatcher {
 public:
  LineMatcher(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::size_t at() const noexcept { return at_; }
  void spaces() {
    while (at_ < text_.size() && contracts::IsRegexSpace(text_[at_])) ++at_;
  }
  bool someSpaces() {
    const std::size_t start = at_;
    spaces();
    return at_ > start;
  }
  bool word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // \d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}
  std::optional<std::string_view> address() {
    const std::size_t start = at_;
    for (int part = 0; part < 4; ++part) {
      if (part > 0 && !word(".")) return std::nullopt;
      std::size_t digits = 0;
      while (digits < 3 && at_ < text_.size() && contracts::IsASCIIDigit(text_[at_])) ++at_, ++digits;
      if (digits == 0) return std::nullopt;
    }
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// The block line starting at the line start `at`, or none.
std::optional<SubnetBlock> blockLineAt(std::string_view text, std::size_t at) {
  LineMatcher line(text, at);
  line.spaces();
  if (!line.word("subnet") || !line.someSpaces()) return std::nullopt;
  const auto network = line.address();
  if (!network || !line.someSpaces() || !line.word("netmask") || !line.someSpaces()) return std::nullopt;
  const auto mask = line.address();
  if (!mask) return std::nullopt;
  line.spaces();
  if (!line.word("{")) return std::nullopt;
  SubnetBlock block;
  block.network = *network;
  block.mask = *mask;
  block.openBrace = line.at() - 1;
  return block;
}

// Every block's closing brace in one pass: the count from a block's "{" is the running count less
// the one before that brace, so the "}" that brings the running count back to it closes the block.
void closeBlocks(std::string_view text, std::vector<SubnetBlock>& blocks) {
  if (blocks.empty()) return;
  struct Open {
    std::size_t block;
    long long depthBefore;
  };
  std::vector<Open> open;
  long long depth = 0;
  std::size_t nextBlock = 0;
  for (std::size_t at = blocks.front().openBrace; at < text.size(); ++at) {
    if (nextBlock < blocks.size() && at == blocks[nextBlock].openBrace) {
      open.push_back({nextBlock++, depth++});
    } else if (text[at] == '{') {
      ++depth;
    } else if (text[at] == '}') {
      --depth;
      if (!open.empty() && open.back().depthBefore == depth) {
        blocks[open.back().block].closeBrace = at;
        open.pop_back();
      }
    }
  }
}

std::optional<int> serviceState(std::string_view queryOutput) {
  for (std::string_view line : contracts::Split(queryOutput, "\n")) {
    line = contracts::TrimSpace(line);
    if (!line.starts_with("STATE")) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view rest = contracts::TrimSpace(line.substr(colon + 1));
    int state = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && contracts::IsASCIIDigit(rest[digits])) state = state * 10 + (rest[digits++] - '0');
    if (digits == 0) return std::nullopt;
    return state;
  }
  return std::nullopt;
}

// `sc stop` returns while the service is still stopping, and a start right after it fails; so wait
// for STOPPED, but never longer than kDhcpStopWait, and not at all when the service cannot be asked.
void waitStopped(const System& system, const std::string& sc, std::string_view service) {
  const auto deadline = system.now() + kDhcpStopWait;
  for (;;) {
    const platform::ChildProcessResult query = runTool(system, sc, {"query", std::string(service)});
    if (!query.status.ok() || serviceState(query.output) == kServiceStopped) return;
    if (system.now() >= deadline) return;
    system.sleep(kDhcpStopPoll);
  }
}

}  // namespace

std::string_view SubnetBlock::body(std::string_view text) const {
  if (!closed()) return {};
  return text.substr(openBrace + 1, closeBrace - openBrace - 1);
}

std::string vmxdhcpConfPath(const System& system) {
  for (std::string_view variable : {"PROGRAMDATA", "ALLUSERSPROFILE"}) {
    const std::string folder = system.environmentVariable(variable);
    if (folder.empty()) continue;
    std::string path = platform::JoinPath(platform::JoinPath(folder, "VMware"), "vmnetdhcp.conf");
    if (system.fileExists(path)) return path;
  }
  return {};
}

bool ipInSubnet(std::string_view address, std::string_view network, std::string_view mask) {
  const auto ip = parseDottedIPv4(address);
  const auto net = parseDottedIPv4(network);
  const auto bits = parseDottedIPv4(mask);
  if (!ip || !net || !bits) return false;
  return (*ip & *bits) == (*net & *bits);
}

std::vector<SubnetBlock> subnetBlocks(std::string_view text) {
  std::vector<SubnetBlock> blocks;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    // ^\s* may cross blank lines: every line start up to `at` leads to the same attempt.
    std::size_t at = lineStart;
    while (at < text.size() && contracts::IsRegexSpace(text[at])) ++at;
    std::size_t resume = at;
    if (auto block = blockLineAt(text, at)) {
      blocks.push_back(*block);
      // Matches do not overlap: the next one starts on a line after this one's "{".
      resume = block->openBrace;
    }
    const std::size_t next = text.find('\n', resume);
    if (next == std::string_view::npos) break;
    lineStart = next + 1;
  }
  closeBlocks(text, blocks);
  return blocks;
}

contracts::Status copyFile(const System& system, const std::string& source, const std::string& target) {
  auto content = system.readFile(source);
  if (!content.ok()) return content.error();
  return system.writeFile(target, content.value());
}

contracts::Status backupOnce(const System& system, const std::string& path) {
  const std::string backup = path + std::string(kBackupSuffix);
  if (system.fileExists(backup)) return {};
  return copyFile(system, path, backup);
}

contracts::Status restartVMwareDHCP(const System& system) {
  const std::string sc = systemTool(system, "sc.exe");
  contracts::Status last;
  for (std::string_view service : kDhcpServices) {
    (void)runTool(system, sc, {"stop", std::string(service)});
    waitStopped(system, sc, service);
    const platform::ChildProcessResult start = runTool(system, sc, {"start", std::string(service)});
    if (start.status.ok()) return {};
    last = contracts::Errorf("sc start %s 失败：%s", service, toolFailureText(start));
  }
  return last;
}

}  // namespace talvex::vm::detail
