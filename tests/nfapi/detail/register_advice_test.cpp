/*
 * Checks that describeRegisterError turns a driver status and a Win32 error into a single advice
 * message, where the first matching rule wins. The reboot status comes first, then the specific
 * Win32 errors, then a generic message showing NF and the given system text.
 */
#include "nfapi/detail/register_advice.hpp"

#include <gtest/gtest.h>

#include "nfapi/errors.hpp"

namespace talvex::nfapi::detail {
namespace {

// status is the NF value, win32 is the system error code, and message is the exact expected text.
struct AdviceCase {
  std::int32_t status;
  std::uint32_t win32;
  const char* message;
};

class DescribeRegisterError : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(DescribeRegisterError, GivesTheFirstMatchingAdvice) {
  // "系统说明" is the system's description of the error. It shows up only in the generic message.
  const contracts::Error error = describeRegisterError({GetParam().status, GetParam().win32}, "系统说明");
  EXPECT_EQ(error.message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, DescribeRegisterError,
    ::testing::Values(
        // The reboot status wins over any Win32 error.
        AdviceCase{-5, 577, "NetFilter 驱动注册完成，但 Windows 要求重启后才能启用"},
        AdviceCase{-5, 0, "NetFilter 驱动注册完成，但 Windows 要求重启后才能启用"},
        AdviceCase{-1, 577,
                   "NetFilter 驱动签名被系统拒绝加载 (ERROR_INVALID_IMAGE_HASH)。当前系统很可能已开启内核隔离(HVCI/内存完整性)"
                   "或 Secure Boot，而本驱动为旧版签名；请改用兼容 HVCI 的驱动版本，或临时关闭“Windows 安全中心 → 设备安全性 "
                   "→ 内核隔离”中的内存完整性后重试"},
        AdviceCase{-2, 5, "NetFilter 驱动注册或启动失败（权限不足）：请以管理员身份运行（NF=-2）"},
        AdviceCase{-1, 1072, "NetFilter 服务处于“待删除”状态，请重启电脑后重新启动 TALVEX（NF=-1）"},
        AdviceCase{-1, 1058, "NetFilter 驱动注册或启动失败，NF=-1，Win32=系统说明"},
        AdviceCase{3, 0, "NetFilter 驱动注册或启动失败，NF=3，Win32=系统说明"}));

// The reboot case is also told apart by its code, even when the system text is empty.
TEST(DescribeRegisterError, RebootNeededCarriesItsCode) {
  EXPECT_EQ(describeRegisterError({-5, 0}, "").code(), kCodeRebootRequired);
}

}  // namespace
}  // namespace talvex::nfapi::detail
