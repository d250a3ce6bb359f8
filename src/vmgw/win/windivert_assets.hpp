// EnsureAssets: the WinDivert DLL and its two driver files written out of the executable into a
// folder of their own, checked byte for byte and held until the DLL has used them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "platform/win/locked_file.hpp"

namespace talvex::vmgw {

// The bytes of the embedded file `name` ("WinDivert.dll", "WinDivert32.sys", "WinDivert64.sys").
using WinDivertAssetSource = std::function<contracts::Result<std::vector<std::uint8_t>>(std::string_view name)>;

// The files this executable carries as resources (see src/vmgw/assets/README.md).
WinDivertAssetSource EmbeddedWinDivertAssets();

struct ExtractedAssets {
  std::string dllPath;  // <folder>\WinDivert.dll
  // The three files, open for reading with read sharing only: nobody can write, rename or delete
  // them while these live (see WinDivertDiverter::HoldUntilFirstOpen).
  std::vector<platform::win::LockedFile> held;
};

// Tries the candidate folders in order (ProgramData\TALVEX\windivert, LOCALAPPDATA\TALVEX\windivert,
// each when its variable is set, then %TEMP%\TALVEX-windivert) and returns the first into which all
// three files could be written; else the last folder's error. In a folder:
// 1. creates it with its parents ("创建 WinDivert 释放目录失败: %w"); the ProgramData one gets the
//    access list of Administrators and SYSTEM alone, since every user may create folders there;
// 2. for each file in order, reads the embedded bytes ("读取内嵌资产 %s 失败: %w"), keeps a file
//    already there only when it holds exactly those bytes (compared through the held handle), and
//    otherwise replaces it in one step, then holds it and checks it again ("释放 %s 失败: %w").
// A failure leaves every file either as it was or whole.
contracts::Result<ExtractedAssets> EnsureAssets(const WinDivertAssetSource& assets = EmbeddedWinDivertAssets());

}  // namespace talvex::vmgw
