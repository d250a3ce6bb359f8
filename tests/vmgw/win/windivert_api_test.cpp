// The WinDivert binding against the stand-in DLL, written out and loaded as the gateway does it:
// the procedures, the checks of the wrappers through a real DLL, and the hold of the files until
// the first open.
#include "vmgw/win/windivert_api.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/system_error.hpp"
#include "vmgw/filters.hpp"
#include "vmgw/packet_builder.hpp"
#include "vmgw/start_seams.hpp"
#include "vmgw/wd_api.hpp"
#include "vmgw/win/standin_control.hpp"
#include "vmgw/detail/windivert_files.hpp"
#include "vmgw/win/test_folders.hpp"
#include "vmgw/win/windivert_assets.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::TestFolders;

// The gateway's network filter for the loopback "VM network" 127.0.0.0/24 behind 127.0.0.1.
std::string loopbackNetworkFilter() { return networkFilter({127, 0, 0}, {127, 0, 0, 1}, 7780, 53); }

// The DLL bound through the system provider, with the stand-in's control beside it.
class BoundStandin : public ::testing::Test {
 protected:
  // folders_ is a member, so it is built before SetUp. That means the provider writes and loads
  // the DLL inside the test's own ProgramData.
  void SetUp() override {
    contracts::Result<std::shared_ptr<Diverter>> diverter = SystemDiverterProvider()();
    ASSERT_TRUE(diverter.ok()) << diverter.error().message();
    diverter_ = *diverter;
    api_ = wdAPI(diverter_);
    // The control is made only after the provider has loaded the DLL, as WinDivertStandin
    // requires. It binds the same copy at the path the provider wrote.
    standin_ = std::make_unique<WinDivertStandin>(dllPath());
  }
  void TearDown() override {
    // standin_ is null when SetUp stopped at its assertion. Otherwise the reset clears what this
    // test scripted before the next test.
    if (standin_) standin_->reset();
  }

  std::string dllPath() const { return test::Utf8Of(folders_.programData() / "WinDivert.dll"); }

  TestFolders folders_;
  std::shared_ptr<Diverter> diverter_;
  wdAPI api_;
  std::unique_ptr<WinDivertStandin> standin_;
};

TEST_F(BoundStandin, RoundTripsAPacketWithItsRecord) {
  const contracts::Result<DivertHandle> handle = api_.openHandleAtLayer(loopbackNetworkFilter(), kLayerNetwork);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  EXPECT_EQ(standin_->lastFilter(), loopbackNetworkFilter());

  // A guest SYN from 127.0.0.5, going out on interface 7.
  const std::vector<std::uint8_t> syn = testing::tcpPacket({.src = {127, 0, 0, 5}, .dst = {127, 0, 0, 200},
                                                            .srcPort = 40000, .dstPort = 80});
  // inject reports true only when an open handle's filter took the packet. This one is outbound
  // (false) on interface 7.
  ASSERT_TRUE(standin_->inject(kLayerNetwork, false, 7, syn));

  std::vector<std::uint8_t> buf(65535);
  // The record is filled with 0xEE so any field the receive leaves unwritten cannot pass as zero.
  std::vector<std::uint8_t> addr(kAddressRecordSize, 0xEE);
  const contracts::Result<std::size_t> read = api_.recvPacket(*handle, buf, addr);
  ASSERT_TRUE(read.ok()) << read.error().message();
  buf.resize(*read);
  EXPECT_EQ(buf, syn);
  // The interface index and direction read back from the record must match what was injected
  // above: 7, outbound.
  EXPECT_EQ(addrUint32(addr, kAddrIfIdxOffset), 7u);
  EXPECT_FALSE(addrInbound(addr));

  // Sent back as a redirect is: checksums recomputed by the DLL, record turned inbound.
  api_.calcChecksums(buf);
  // A count of exactly 1 shows the checksums were computed by the DLL and not by the wrapper.
  EXPECT_EQ(standin_->calls("WinDivertHelperCalcChecksums"), 1);
  forceInbound(addr);
  ASSERT_TRUE(api_.sendPacket(*handle, buf, addr).ok());
  const std::optional<SentPacket> sent = standin_->takeSent();
  ASSERT_TRUE(sent.has_value());
  // The bytes match the original SYN, so the checksums the DLL recomputed equal those the builder
  // wrote.
  EXPECT_EQ(sent->bytes, syn);
  EXPECT_EQ(sent->address.ifIdx, 7u);
  // forceInbound must have set the inbound bit in the record the DLL received.
  EXPECT_EQ(sent->address.flags & kAddrFlagInbound, kAddrFlagInbound);
  api_.closeHandle(*handle);
}

TEST_F(BoundStandin, PacketsTheFilterRefusesAreNotTaken) {
  const contracts::Result<DivertHandle> handle = api_.openHandleAtLayer(loopbackNetworkFilter(), kLayerNetwork);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  // From outside the subnet, and at the other layer.
  const std::vector<std::uint8_t> foreign = testing::tcpPacket({.src = {127, 0, 1, 5}, .dst = {127, 0, 0, 200},
                                                                .srcPort = 40000, .dstPort = 80});
  const std::vector<std::uint8_t> guest = testing::tcpPacket({.src = {127, 0, 0, 5}, .dst = {127, 0, 0, 200},
                                                              .srcPort = 40000, .dstPort = 80});
  EXPECT_FALSE(standin_->inject(kLayerNetwork, false, 7, foreign));
  EXPECT_FALSE(standin_->inject(kLayerNetworkForward, false, 7, guest));
  api_.closeHandle(*handle);
}

TEST_F(BoundStandin, RecordOf23BytesFailsTheReceiveAndSendsNothing) {
  const contracts::Result<DivertHandle> handle = api_.openHandleAtLayer(loopbackNetworkFilter(), kLayerNetwork);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  std::vector<std::uint8_t> buf(65535);
  std::vector<std::uint8_t> addr(23);
  const contracts::Result<std::size_t> read = api_.recvPacket(*handle, buf, addr);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "WinDivertRecv 缓冲区无效（pkt=65535 addr=23）");
  EXPECT_EQ(standin_->calls("WinDivertRecv"), 0);

  const std::vector<std::uint8_t> packet = testing::tcpPacket({.src = {127, 0, 0, 5}, .dst = {127, 0, 0, 200}});
  // Sending with the same short record still reports success, but nothing reaches WinDivertSend
  // and nothing is queued.
  EXPECT_TRUE(api_.sendPacket(*handle, packet, addr).ok());
  EXPECT_EQ(standin_->calls("WinDivertSend"), 0);
  EXPECT_EQ(standin_->sentCount(), 0);
  api_.closeHandle(*handle);
}

// `returned` is the handle value the scripted open hands back, `error` the last error it leaves,
// and `name` becomes the test's name.
struct ScriptedOpenCase {
  const char* name;
  std::uintptr_t returned;
  std::uint32_t error;
};

class BoundStandinOpen : public BoundStandin, public ::testing::WithParamInterface<ScriptedOpenCase> {};

TEST_P(BoundStandinOpen, ZeroAndAllOnesFail) {
  const ScriptedOpenCase& c = GetParam();
  standin_->scriptOpen(c.returned, c.error);
  const contracts::Result<DivertHandle> handle = api_.openHandleAtLayer("ip and tcp", kLayerNetworkForward);
  ASSERT_FALSE(handle.ok());
  // System error text is appended only when the scripted error is nonzero. With error 0 the
  // message ends at the filter.
  const std::string want = c.error == 0 ? "WinDivertOpen 失败（filter=\"ip and tcp\"）"
                                        : "WinDivertOpen 失败（filter=\"ip and tcp\"）: " +
                                              platform::SystemErrorText(c.error);
  EXPECT_EQ(handle.error().message(), want);
}

// The four cases cover both failing handle values, zero and all ones, each with and without a last
// error.
INSTANTIATE_TEST_SUITE_P(
    Scripted, BoundStandinOpen,
    ::testing::Values(ScriptedOpenCase{"ZeroWithError", 0, ERROR_ACCESS_DENIED},
                      ScriptedOpenCase{"ZeroWithoutError", 0, 0},
                      ScriptedOpenCase{"AllOnesWithError", ~std::uintptr_t{0}, ERROR_FILE_NOT_FOUND},
                      ScriptedOpenCase{"AllOnesWithoutError", ~std::uintptr_t{0}, 0}),
    [](const ::testing::TestParamInfo<ScriptedOpenCase>& info) { return std::string(info.param.name); });

TEST_F(BoundStandin, RefusedFilterFailsWithInvalidParameter) {
  const contracts::Result<DivertHandle> handle = api_.openHandleAtLayer("ip and frobnicate", kLayerNetwork);
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.error().message(),
            "WinDivertOpen 失败（filter=\"ip and frobnicate\"）: " + platform::SystemErrorText(ERROR_INVALID_PARAMETER));
}

TEST_F(BoundStandin, CloseWakesABlockedReceive) {
  const contracts::Result<DivertHandle> handle = api_.openHandleAtLayer(loopbackNetworkFilter(), kLayerNetwork);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  std::future<contracts::Result<std::size_t>> received = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> buf(65535);
    std::vector<std::uint8_t> addr(kAddressRecordSize);
    return api_.recvPacket(*handle, buf, addr);
  });
  while (standin_->calls("WinDivertRecv") == 0) std::this_thread::sleep_for(1ms);
  // A receive still pending after 50 ms shows it really blocks instead of failing straight away.
  EXPECT_EQ(received.wait_for(50ms), std::future_status::timeout);
  api_.closeHandle(*handle);
  // Up to 5 s is allowed for the close to wake the receive.
  ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
  const contracts::Result<std::size_t> result = received.get();
  ASSERT_FALSE(result.ok());
  // The woken receive fails with the text for ERROR_OPERATION_ABORTED.
  EXPECT_EQ(result.error().message(), platform::SystemErrorText(ERROR_OPERATION_ABORTED));
}

TEST(SystemDiverterProvider, HoldsTheFilesUntilTheFirstOpenHasReturned) {
  // folders comes before the provider so the environment already points into the test folders when
  // the files are written. The diverter, declared later, is destroyed first.
  TestFolders folders;
  contracts::Result<std::shared_ptr<Diverter>> diverter = SystemDiverterProvider()();
  ASSERT_TRUE(diverter.ok()) << diverter.error().message();
  const std::filesystem::path folder = folders.programData();
  {
    WinDivertStandin standin(test::Utf8Of(folder / "WinDivert.dll"));
    standin.holdOpens(true);
    const wdAPI api(*diverter);
    std::future<contracts::Result<DivertHandle>> opened =
        std::async(std::launch::async, [&] { return api.openHandleAtLayer(loopbackNetworkFilter(), kLayerNetwork); });
    while (standin.heldOpens() == 0) std::this_thread::sleep_for(1ms);
    // While the first open is pending, every file the binding writes must resist both opening for
    // write and deletion.
    for (const std::string_view name : detail::kWinDivertFileNames) {
      EXPECT_FALSE(testing::writable(folder / name)) << name;
      EXPECT_FALSE(testing::deletable(folder / name)) << name;
    }
    // Releasing the hold lets the pending open finish, and get() waits for its result.
    standin.holdOpens(false);
    const contracts::Result<DivertHandle> handle = opened.get();
    ASSERT_TRUE(handle.ok()) << handle.error().message();
    // The driver files are free once the open has returned; the DLL stays mapped while loaded.
    for (const char* name : {"WinDivert32.sys", "WinDivert64.sys"}) {
      EXPECT_TRUE(testing::writable(folder / name)) << name;
      EXPECT_TRUE(testing::deletable(folder / name)) << name;
    }
    api.closeHandle(*handle);
    standin.reset();
  }
  diverter->reset();  // unloads the DLL
  EXPECT_TRUE(testing::writable(folder / "WinDivert.dll"));
  EXPECT_TRUE(testing::deletable(folder / "WinDivert.dll"));
}

TEST(SystemDiverterProvider, ReplacesPlantedFilesBeforeLoading) {
  TestFolders folders;
  std::filesystem::create_directories(folders.programData());
  // Someone else's DLL of the same size: it must not be what gets loaded.
  const auto embeddedDll = EmbeddedWinDivertAssets()("WinDivert.dll");
  ASSERT_TRUE(embeddedDll.ok()) << embeddedDll.error().message();
  // The planted file matches the embedded DLL's size and differs in content, so only a content
  // comparison can catch it.
  std::string planted(embeddedDll->size(), 'X');
  test::WriteFile(test::Utf8Of(folders.programData() / "WinDivert.dll"), planted);
  contracts::Result<std::shared_ptr<Diverter>> diverter = SystemDiverterProvider()();
  ASSERT_TRUE(diverter.ok()) << diverter.error().message();
  // After the provider runs, the file must hold the embedded DLL's bytes and not the planted ones.
  EXPECT_EQ(testing::fileBytes(folders.programData() / "WinDivert.dll"), *embeddedDll);
}

// EnsureAssets over the embedded files with the DLL replaced by `dll`.
contracts::Result<ExtractedAssets> extractWithDll(const std::vector<std::uint8_t>& dll) {
  // The lambda keeps its own copy of `dll`, answers with it for WinDivert.dll, and falls through
  // to the embedded assets for every other name.
  return EnsureAssets([dll](std::string_view name) -> contracts::Result<std::vector<std::uint8_t>> {
    if (name == "WinDivert.dll") return dll;
    return EmbeddedWinDivertAssets()(name);
  });
}

TEST(LoadWinDivert, NamesTheProcedureTheDllLacks) {
  TestFolders folders;
  // The variant DLL comes from the path the build gives in TALVEX_VMGW_STANDIN_NO_CALC_DLL. The
  // empty check stops the test before empty bytes could be installed as the DLL.
  const std::vector<std::uint8_t> variant =
      testing::fileBytes(std::filesystem::u8path(TALVEX_VMGW_STANDIN_NO_CALC_DLL));
  ASSERT_FALSE(variant.empty());
  contracts::Result<ExtractedAssets> assets = extractWithDll(variant);
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  contracts::Result<std::shared_ptr<WinDivertDiverter>> diverter = loadWinDivert(assets->dllPath);
  ASSERT_FALSE(diverter.ok());
  // The message names the one missing procedure along with the ERROR_PROC_NOT_FOUND text.
  EXPECT_EQ(diverter.error().message(),
            "WinDivert 接口 WinDivertHelperCalcChecksums 不可用: " + platform::SystemErrorText(ERROR_PROC_NOT_FOUND));
}

TEST(LoadWinDivert, NamesTheFirstProcedureWhenTheDllDoesNotLoad) {
  TestFolders folders;
  // A driver file's bytes are put in place of the DLL, so loading it as a DLL fails.
  const auto notADll = EmbeddedWinDivertAssets()("WinDivert64.sys");
  ASSERT_TRUE(notADll.ok()) << notADll.error().message();
  contracts::Result<ExtractedAssets> assets = extractWithDll(*notADll);
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  contracts::Result<std::shared_ptr<WinDivertDiverter>> diverter = loadWinDivert(assets->dllPath);
  ASSERT_FALSE(diverter.ok());
  // When the load itself fails, the message names WinDivertOpen. Only the prefix is checked,
  // because the system text after it is not pinned.
  EXPECT_TRUE(diverter.error().message().starts_with("WinDivert 接口 WinDivertOpen 不可用: "))
      << diverter.error().message();
}

}  // namespace
}  // namespace talvex::vmgw
