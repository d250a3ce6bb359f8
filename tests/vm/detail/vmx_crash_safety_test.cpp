// A .vmx rewrite killed at random moments leaves the old file or the new one, never a cut one.
// POSIX only: the writer is a forked copy of this test process, writing through the portable file
// seam (the platform's atomic replace).
#include "vm/detail/nic_settings.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <random>
#include <set>
#include <span>
#include <string>

#include "support/forked_child.hpp"
#include "support/temp_folder.hpp"

namespace talvex::vm::detail {
namespace {

constexpr int kKills = 60;
constexpr char kWriterMac[] = "00:50:56:2A:00:05";

// The writer: switches the card between VMnet 2 and 3 until it is killed.
[[noreturn]] void runWriter(const std::string& path, int fd) {
  const System system = PortableSystem();
  const char ready = 'r';
  if (::write(fd, &ready, 1) != 1) _exit(4);
  for (int round = 0;; ++round) {
    if (!writeVMXNetwork(system, path, 2 + round % 2, kWriterMac).ok()) _exit(3);
  }
}

TEST(VMXCrashSafety, KilledRewriteLeavesTheOldOrTheNewFile) {
  talvex::test::TempFolder folder;
  const std::string path = folder.File("big.vmx");
  std::string original;
  for (int i = 0; i < 20000; ++i) original += "setting" + std::to_string(i) + " = \"value\"\r\n";
  original += "ethernet0.present = \"TRUE\"\r\n";
  talvex::test::WriteFile(path, original);

  // Every whole file a writer can leave.
  const System system = PortableSystem();
  std::set<std::string> whole = {original};
  for (int vmnet : {2, 3, 2}) {
    ASSERT_TRUE(writeVMXNetwork(system, path, vmnet, kWriterMac).ok());
    whole.insert(talvex::test::ReadFile(path));
  }
  ASSERT_EQ(whole.size(), 3u);

  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> delay(0, 20000);
  for (int kill = 0; kill < kKills; ++kill) {
    talvex::test::ForkedChild writer([&path](int fd) { runWriter(path, fd); });
    char ready = 0;
    ASSERT_TRUE(writer.WaitReady(std::as_writable_bytes(std::span(&ready, 1)))) << "the writer";
    ASSERT_TRUE(writer.KillAfter(std::chrono::microseconds(delay(random)))) << "the writer";
    const std::string left = talvex::test::ReadFile(path);
    ASSERT_TRUE(whole.contains(left)) << "kill " << kill << " left a file of " << left.size() << " bytes";
  }
  EXPECT_EQ(talvex::test::ReadFile(path + ".talvex-bak"), original);
}

}  // namespace
}  // namespace talvex::vm::detail
