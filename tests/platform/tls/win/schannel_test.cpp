// The Schannel TlsClient against a real TLS server on loopback: the host's openssl s_server, with a
// certificate for egress.test from a test CA made at build time (schannel_ca.pem,
// schannel_server.pem and schannel_server.key next to this binary). The win64 tests run under
// Wine, which starts a host executable handed to CreateProcessW; Wine's own Schannel cannot be the
// server, as its AcceptSecurityContext answers SEC_E_UNSUPPORTED_FUNCTION.
#include "platform/tls/tls_client.hpp"

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "contracts/format.hpp"
#include "platform/tls/errors.hpp"
#include "platform/tls/loopback_handshake.hpp"

namespace talvex::platform {
namespace {

constexpr char kServerName[] = "egress.test";

std::filesystem::path binaryFolder() {
  std::wstring path(MAX_PATH, L'\0');
  // https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-getmodulefilenamew
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path();
}

std::string utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Wine's kernel32 export that maps a host path into a drive; absent on Windows itself.
std::wstring dosPath(const char* unix_path) {
  using ToDos = wchar_t* (*)(const char*);
  const auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos == nullptr) return {};
  wchar_t* mapped = to_dos(unix_path);
  if (mapped == nullptr) return {};
  std::wstring result(mapped);
  HeapFree(GetProcessHeap(), 0, mapped);
  return result;
}

// A loopback port nobody listens on right now.
std::uint16_t freePort() {
  WSADATA wsa{};
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(probe);
  WSACleanup();
  return ntohs(address.sin_port);
}

// openssl s_server for one connection (-naccept 1), run in this binary's folder so the PEM files
// go by their bare names. It ends by itself after that connection, and under `timeout` after 30 s
// at the latest should a test fail before connecting.
class OpensslServer {
 public:
  OpensslServer() : port_(freePort()) {
    const std::wstring timeout = dosPath(TALVEX_HOST_TIMEOUT);
    if (timeout.empty()) {
      unavailable_ = "needs Wine, which alone can start the host's " TALVEX_HOST_OPENSSL;
      return;
    }
    // The host program gets the command line as its argv, unconverted: host paths throughout.
    const std::string command = contracts::Format(
        "timeout 30 %s s_server -quiet -www -naccept 1 -accept 127.0.0.1:%d -cert schannel_server.pem -key "
        "schannel_server.key",
        TALVEX_HOST_OPENSSL, static_cast<int>(port_));
    std::wstring command_line(command.begin(), command.end());
    const std::wstring folder = binaryFolder().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-createprocessw
    if (!CreateProcessW(timeout.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
      unavailable_ = contracts::Format("CreateProcessW " TALVEX_HOST_TIMEOUT " failed: %d",
                                       static_cast<int>(GetLastError()));
      return;
    }
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  }

  // Why there is no server; empty once it was started.
  const std::string& unavailable() const noexcept { return unavailable_; }
  std::uint16_t port() const noexcept { return port_; }

 private:
  std::uint16_t port_;
  std::string unavailable_;
};

// Until s_server listens, connecting is refused: the dial is tried for up to five seconds.
constexpr int kDialAttemptsWhileTheServerStarts = 50;

struct HandshakeCase {
  const char* label;
  bool trustTestCA;       // the client's CA file is the test CA; otherwise the system's roots only
  const char* name;       // the server name the client asks for
  const char* wantError;  // empty when the handshake must pass
};

class SchannelTlsClientHandshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(SchannelTlsClientHandshake, VerifiesChainAndNameAgainstRealServer) {
  const HandshakeCase& c = GetParam();
  const OpensslServer server;
  if (!server.unavailable().empty()) GTEST_SKIP() << server.unavailable();

  const std::string ca_file = c.trustTestCA ? utf8Path(binaryFolder() / "schannel_ca.pem") : std::string();
  const contracts::Status status =
      testing::HandshakeOnLoopback(server.port(), ca_file, c.name, kDialAttemptsWhileTheServerStarts);
  if (*c.wantError == '\0') {
    EXPECT_TRUE(status.ok()) << status.error().message();
    return;
  }
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().has(kTlsVerifyFailed)) << status.error().message();
  EXPECT_EQ(status.error().message(), c.wantError);
}

constexpr HandshakeCase kHandshakeCases[] = {
    {"TrustedChainAndMatchingNamePass", true, kServerName, ""},
    {"OtherNameFailsAsHostnameMismatch", true, "other.test", "TLS 证书校验失败: hostname mismatch"},
    {"UntrustedRootFailsWithoutCAFile", false, kServerName, "TLS 证书校验失败: unable to get issuer certificate"},
};

INSTANTIATE_TEST_SUITE_P(AgainstOpensslServer, SchannelTlsClientHandshake, ::testing::ValuesIn(kHandshakeCases),
                         [](const ::testing::TestParamInfo<HandshakeCase>& info) { return info.param.label; });

}  // namespace
}  // namespace talvex::platform
