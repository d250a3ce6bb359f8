// The self-check's TLS line on Schannel against openssl s_server on the Linux host, which
// scripts/with-tls-servers.sh starts around this binary and names in TALVEX_TEST_TLS_* variables;
// the test CA is trusted through the request's CA file.
#include "selfcheck/detail/tls_item.hpp"

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/tls/http_get.hpp"
#include "support/missing_peer.hpp"
#include "support/scoped_environment.hpp"
#include "support/trusting_http_get.hpp"

namespace talvex::selfcheck::detail {
namespace {

using platform::EnvironmentVariable;

constexpr char kUnreachable[] = "网络不可用或证书校验失败: ";

platform::HttpGetFunction trustingTheTestCa() {
  return test::TrustingHttpGet(EnvironmentVariable("TALVEX_TEST_TLS_CA_FILE"));
}

class SchannelTlsItem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (EnvironmentVariable("TALVEX_TEST_TLS_URL").empty()) {
      TALVEX_SKIP_MISSING_TOOL("openssl") << " s_server: run through scripts/with-tls-servers.sh";
    }
  }

  Item itemFor(const std::string& url) {
    const test::ScopedEnvironment page("TALVEX_SELFCHECK_URL", url);
    return tlsItem(trustingTheTestCa());
  }

 private:
  // No proxy of the machine may take part.
  test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
};

TEST_F(SchannelTlsItem, PassesWithTls12OrLater) {
  // Schannel under Wine offers TLS 1.2 at most; a Windows that has 1.3 may negotiate it.
  for (const char* page : {"ok", "redirect", "missing"}) {
    SCOPED_TRACE(page);
    const Item item = itemFor(EnvironmentVariable("TALVEX_TEST_TLS_URL") + page);
    EXPECT_EQ(item.Status, "PASS") << item.Detail;
    EXPECT_EQ(item.Name, "TLS 1.2");
    EXPECT_TRUE(item.Detail == "协商版本: TLS 1.2" || item.Detail == "协商版本: TLS 1.3") << item.Detail;
  }
}

TEST_F(SchannelTlsItem, SkipsWhatItCannotReachOverVerifiedTls12) {
  std::string wrongName = EnvironmentVariable("TALVEX_TEST_TLS_URL");
  wrongName.replace(wrongName.find("localhost"), 9, "127.0.0.1");
  struct Case {
    const char* name;
    std::string url;
    const char* cause;  // part of the GET's error
  };
  const Case cases[] = {
      {"a TLS 1.1-only server", EnvironmentVariable("TALVEX_TEST_TLS11_URL") + "ok", "TLS 握手失败"},
      {"a name the certificate does not carry", wrongName + "ok", "TLS 证书校验失败"},
      {"a closed port", "https://localhost:" + EnvironmentVariable("TALVEX_TEST_TLS_CLOSED_PORT") + "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const Item item = itemFor(c.url);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(item.Status, "SKIP");
    EXPECT_EQ(item.Name, "TLS 1.2");
    EXPECT_TRUE(item.Detail.starts_with(kUnreachable)) << item.Detail;
    EXPECT_NE(item.Detail.find(c.cause), std::string::npos) << item.Detail;
  }
}

}  // namespace
}  // namespace talvex::selfcheck::detail
