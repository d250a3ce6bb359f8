// The links the shell opens: which addresses reach the opener, what is logged for the rest, and
// that the opener's failure comes back as false.
#include "ui/ui/open_external.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applog/applog.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::ui {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// 24 bytes of scheme, host and slash plus 10240 'a's make 10264 bytes, the length the refusal log
// reports.
const std::string kLongAddress = "https://example.invalid/" + std::string(10 * 1024, 'a');

TEST(IsExternalAddress, AcceptsHttpAndHttpsWithAHostOnly) {
  // The prefix is 18 bytes, so this address is exactly kExternalAddressMaxLength long and one more
  // byte is refused.
  const std::string longest = "https://a.invalid/" + std::string(kExternalAddressMaxLength - 18, 'a');
  ASSERT_EQ(longest.size(), kExternalAddressMaxLength);
  // Scheme and host case do not matter, and ports must be 0 to 65535 digits after a non-empty
  // colon. Bracketed IPv6 hosts pass. User info, blanks, backslashes, control bytes, a non-ASCII
  // host byte, an embedded NUL and any other scheme are refused.
  const struct {
    std::string address;
    bool accepted;
  } cases[] = {
      {"http://www.talvex.invalid/", true},
      {"http://shop.talvex.invalid/pay.html", true},
      {"https://feed.talvex.invalid/version.txt", true},
      {"HTTPS://Example.Invalid:8443/a/b?c=d&e#f", true},
      {"http://example.invalid", true},
      {"http://example.invalid?x", true},
      {"http://127.0.0.1:8080/", true},
      {"http://[::1]:80/", true},
      {"http://[::1]/", true},
      {"https://example.invalid/节点", true},
      {longest, true},
      {longest + "a", false},
      {kLongAddress, false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"\\\\host\\share\\x.exe", false},
      {"calc.exe", false},
      {"https://", false},
      {"http://", false},
      {"https:///pay.html", false},
      {"https://:443/", false},
      {"https://example.invalid:/", false},
      {"https://example.invalid:65536/", false},
      {"https://example.invalid:8x/", false},
      {"https://...", false},
      {"http://user@example.invalid/", false},
      {"http://example.invalid@evil.invalid/", false},
      {"http://exa mple.invalid/", false},
      {"http://example.invalid/a b", false},
      {"http://example.invalid/\tx", false},
      {"http://example.invalid/a\\b", false},
      {"http://ex\xe4mple.invalid/", false},
      {"http://[::1/", false},
      {"http://[]/", false},
      {"http://[g::1]/", false},
      {"http://[::1]x/", false},
      {" https://example.invalid/", false},
      {"https://example.invalid/\n", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.invalid", false},
      {"ftp://example.invalid/", false},
      {"httpx://example.invalid/", false},
      {"", false},
      {std::string("https://example.invalid/\0x", 26), false},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes so the 10 KiB cases keep the failure message short.
    EXPECT_EQ(isExternalAddress(c.address), c.accepted) << '"' << c.address.substr(0, 80) << '"';
  }
}

class OpenExternal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opener records every address it is handed, even when fail_ makes it return an error.
    SetExternalOpenerForTest([this](std::string_view address) -> contracts::Status {
      opened_.emplace_back(address);
      if (fail_) return contracts::Error(std::string("the shell said no"));
      return {};
    });
  }
  // Restores the real opener so later tests do not call this fixture's lambda.
  void TearDown() override { SetExternalOpenerForTest({}); }

  std::string log() const { return test::ReadFile(applog::Path()); }

  TempFolder folder_{"open-external"};
  // Members are built in order, so the folder exists before ProgramData names it, and the variable
  // is put back when the fixture ends.
  ScopedEnvironment data_{"ProgramData", folder_.Text()};
  std::vector<std::string> opened_;
  bool fail_ = false;
};

TEST_F(OpenExternal, HandsAcceptedAddressesToTheOpener) {
  EXPECT_TRUE(openExternal("http://www.talvex.invalid/"));
  EXPECT_TRUE(openExternal("https://shop.talvex.invalid/pay.html"));
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://www.talvex.invalid/", "https://shop.talvex.invalid/pay.html"}));
}

TEST_F(OpenExternal, DropsAndLogsEverythingElse) {
  for (const std::string& address : {std::string("file:///C:/Windows/System32/calc.exe"),
                                     std::string("\\\\host\\share\\x.exe"), std::string("calc.exe"),
                                     std::string("https://"), kLongAddress}) {
    EXPECT_FALSE(openExternal(address)) << address.substr(0, 80);
  }
  EXPECT_TRUE(opened_.empty());
  const std::string content = log();
  // 8 bytes is the length of "calc.exe"; each refusal logs the address in quotes with its byte
  // count.
  EXPECT_NE(content.find("open link refused: \"calc.exe\" (8 bytes)"), std::string::npos) << content;
  EXPECT_NE(content.find("open link refused: \"file:///C:/Windows/System32/calc.exe\""), std::string::npos) << content;
  // A long address is logged cut, with its length.
  EXPECT_NE(content.find("(10264 bytes)"), std::string::npos) << content;
  // No run of 300 'a's appears, so the long address was logged cut, not whole.
  EXPECT_EQ(content.find(std::string(300, 'a')), std::string::npos) << "the whole address was logged";
}

TEST_F(OpenExternal, ReportsTheOpenersFailure) {
  fail_ = true;
  EXPECT_FALSE(openExternal("https://www.talvex.invalid/"));
  // On failure the opener was still called once.
  EXPECT_EQ(opened_.size(), 1u);
  // The opener's error text is carried into the log line.
  EXPECT_NE(log().find("open link failed: \"https://www.talvex.invalid/\": the shell said no"), std::string::npos)
      << log();
}

}  // namespace
}  // namespace talvex::ui
