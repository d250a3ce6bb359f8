// TALVEX.exe -selfcheck under Wine: the TLS line against openssl s_server on the Linux host, which
// scripts/with-tls-servers.sh starts around this binary and names in TALVEX_TEST_TLS_* variables,
// and the version line under the Windows versions Wine's per-program setting pretends to be. The
// program verifies with the system's roots alone, so the run's test CA goes into the prefix's root
// store while the TLS cases run. Each case runs its own copy of the program from a folder of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "entry/win/program_folder.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "support/free_port.hpp"
#include "support/loopback_server.hpp"
#include "support/missing_peer.hpp"
#include "support/no_throw.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/trusted_root.hpp"

namespace talvex::entry {
namespace {

using platform::EnvironmentVariable;

constexpr char kUnreachable[] = "[SKIP] TLS 1.2: 网络不可用或证书校验失败: ";

// A plain-HTTP page for the redirect off https: answers every request with 200 and a short body.
asio::awaitable<void> answerPlainHttp(asio::ip::tcp::socket socket) {
  constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain";
  std::string request;
  std::array<char, 1024> buffer{};
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer), test::kNoThrow);
    if (error) co_return;
    request.append(buffer.data(), n);
  }
  co_await asio::async_write(socket, asio::buffer(kAnswer), test::kNoThrow);
}

// The report's line that `prefix` starts, up to its LF ("" when there is none).
std::string lineOf(const std::string& report, std::string_view prefix) {
  const std::size_t at = report.find(prefix);
  if (at == std::string::npos) return "";
  return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

// What a run must show: its exit code, the report's result line, and its TLS or version line.
struct Expected {
  int exitCode;
  std::string result;  // "结果: PASS" or "结果: FAIL"
  std::string line;    // the whole line, or its start when `cause` is set
  std::string cause;   // part of the line after `line`, for texts that carry the system's error
};

void expectRun(const ProgramFolder& program, const Expected& expected) {
  const platform::ChildProcessResult result = program.Run({"-selfcheck"});
  const std::string report = program.SelfcheckReport();
  ASSERT_FALSE(report.empty()) << "no report beside the program; output: " << result.output;
  EXPECT_EQ(result.exitCode, expected.exitCode) << report;
  EXPECT_NE(report.find("\n" + expected.result + "\n"), std::string::npos) << report;
  const std::string line = lineOf(report, "\n" + expected.line.substr(0, expected.line.find(':') + 1));
  if (expected.cause.empty()) {
    EXPECT_EQ(line, expected.line) << report;
  } else {
    EXPECT_TRUE(line.starts_with(expected.line)) << report;
    EXPECT_NE(line.find(expected.cause), std::string::npos) << expected.cause << "\n" << report;
  }
}

class SelfcheckExe : public ::testing::Test {
 private:
  // No proxy of the machine may take part.
  test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
  test::ScopedEnvironment httpProxy_{"HTTP_PROXY", ""};
  test::ScopedEnvironment httpProxyLower_{"http_proxy", ""};
};

struct TlsCase {
  const char* name;
  std::string url;
  Expected expected;
};

TEST_F(SelfcheckExe, ReportsTheTlsLineOfTheSiteItIsPointedAt) {
  const std::string url = EnvironmentVariable("TALVEX_TEST_TLS_URL");
  if (url.empty()) TALVEX_SKIP_MISSING_TOOL("openssl") << " s_server: run through scripts/with-tls-servers.sh";
  const std::string pem = test::ReadFile(EnvironmentVariable("TALVEX_TEST_TLS_CA_FILE"));
  const std::vector<std::vector<unsigned char>> ca = test::ScopedTrustedRoot::Certificates(pem);
  ASSERT_EQ(ca.size(), 1u) << pem;

  const test::LoopbackServer plain(answerPlainHttp);
  test::WriteFile(EnvironmentVariable("TALVEX_TEST_TLS_DOCS") + "/to-http",
                  "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(plain.port()) +
                      "/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const std::string closedPort = EnvironmentVariable("TALVEX_TEST_TLS_CLOSED_PORT");
  std::string wrongName = url;
  wrongName.replace(wrongName.find("localhost"), 9, "127.0.0.1");
  const TlsCase cases[] = {
      // Schannel under Wine offers TLS 1.2 at most.
      {"a TLS 1.2 server", url + "ok", {0, "结果: PASS", "[PASS] TLS 1.2: 协商版本: TLS 1.2", ""}},
      {"a redirect off https", url + "to-http", {1, "结果: FAIL", "[FAIL] TLS 1.2: 响应未使用 TLS", ""}},
      {"a name the certificate does not carry", wrongName + "ok",
       {0, "结果: PASS", kUnreachable, "TLS 证书校验失败"}},
      {"a TLS 1.1-only server", EnvironmentVariable("TALVEX_TEST_TLS11_URL") + "ok",
       {0, "结果: PASS", kUnreachable, "TLS 握手失败"}},
      {"a closed port", "https://localhost:" + closedPort + "/",
       {0, "结果: PASS", kUnreachable, "localhost:" + closedPort}},
  };
  {
    const test::ScopedTrustedRoot trusted(pem);
    ASSERT_EQ(trusted.error(), "");
    ASSERT_EQ(trusted.added(), 1u) << "the run's CA was in the root store already";
    for (const TlsCase& c : cases) {
      SCOPED_TRACE(c.name);
      const ProgramFolder program;
      const test::ScopedEnvironment site("TALVEX_SELFCHECK_URL", c.url);
      expectRun(program, c.expected);
    }
  }
  // The CA leaves the store with the test: the same server is then one the program cannot verify.
  EXPECT_FALSE(test::ScopedTrustedRoot::InStore(ca.front()));
  const ProgramFolder program;
  const test::ScopedEnvironment site("TALVEX_SELFCHECK_URL", url + "ok");
  expectRun(program, {0, "结果: PASS", kUnreachable, "TLS 证书校验失败"});
}

bool keyExists(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

constexpr wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults";

// Wine's per-program Windows version, HKCU\Software\Wine\AppDefaults\<file name>\Version, for as
// long as the object lives; AppDefaults itself goes too when this made it and nothing else is in it.
class ScopedWineVersion {
 public:
  ScopedWineVersion(const std::string& program, const std::wstring& version)
      : key_(std::wstring(kAppDefaults) + L"\\" + std::wstring(program.begin(), program.end())),
        madeAppDefaults_(!keyExists(kAppDefaults)) {
    // https://learn.microsoft.com/windows/win32/api/winreg/nf-winreg-regsetkeyvaluew (creates the key)
    status_ = RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                              static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  }
  ~ScopedWineVersion() {
    // https://learn.microsoft.com/windows/win32/api/winreg/nf-winreg-regdeletetreew (the key itself too)
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    // https://learn.microsoft.com/windows/win32/api/winreg/nf-winreg-regdeletekeyw (refuses a key with subkeys)
    if (madeAppDefaults_) RegDeleteKeyW(HKEY_CURRENT_USER, kAppDefaults);
  }
  ScopedWineVersion(const ScopedWineVersion&) = delete;
  ScopedWineVersion& operator=(const ScopedWineVersion&) = delete;

  LSTATUS status() const { return status_; }
  const std::wstring& key() const { return key_; }

 private:
  std::wstring key_;
  bool madeAppDefaults_;
  LSTATUS status_ = ERROR_SUCCESS;
};

struct VersionCase {
  const wchar_t* wineVersion;
  const char* suffix;  // of the copy's file name
  Expected expected;
};

TEST_F(SelfcheckExe, ReportsTheWindowsVersionTheSystemGivesTheProgram) {
  // A closed port: the TLS line is SKIP and leaves the verdict to the version line.
  const test::ScopedEnvironment site("TALVEX_SELFCHECK_URL",
                                     "https://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/");
  const VersionCase cases[] = {
      {L"win7", "win7", {0, "结果: PASS", "[PASS] 系统版本: Windows 7 6.1.7601 SP1.0", ""}},
      {L"vista", "vista",
       {1, "结果: FAIL", "[FAIL] 系统版本: 未知 Windows 版本 6.0.6002 SP2.0（低于 Win7 SP1）", ""}},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.suffix);
    // The setting is keyed by file name alone: a name no other test's program carries.
    const std::string name = "TALVEX-selfcheck-" + std::to_string(GetCurrentProcessId()) + "-" + c.suffix + ".exe";
    std::wstring key;
    {
      const ScopedWineVersion version(name, c.wineVersion);
      ASSERT_EQ(version.status(), ERROR_SUCCESS);
      key = version.key();
      const ProgramFolder program(name);
      expectRun(program, c.expected);
    }
    EXPECT_FALSE(keyExists(key)) << "the per-program version was left behind";
  }
}

}  // namespace
}  // namespace talvex::entry
