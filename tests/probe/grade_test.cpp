// Health texts graded from test outcomes, and the failure text's cut at 80 code points.
#include "probe/grade.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace talvex::probe {
namespace {

// Setting AttemptAt marks that a test ran; a default Detail without it grades as untested. Each
// builder below adds one more passed stage.
Detail attempted() {
  Detail detail;
  detail.AttemptAt = contracts::Time{1'700'000'000'000'000'000, 0};
  return detail;
}

Detail connected() {
  Detail detail = attempted();
  detail.PortOK = true;
  return detail;
}

Detail handshaken() {
  Detail detail = connected();
  detail.HandshakeOK = true;
  return detail;
}

Detail passed(std::optional<std::int32_t> latency) {
  Detail detail = handshaken();
  detail.EgressOK = true;
  detail.LatencyMs = latency;
  return detail;
}

Detail withReason(Detail detail, std::string reason) {
  detail.Reason = std::move(reason);
  return detail;
}

struct GradeCase {
  const char* name;
  Detail detail;
  std::string health;
};

void PrintTo(const GradeCase& c, std::ostream* out) { *out << c.name; }

// A blank reason falls back to a text for the first stage that failed. The blank case uses a space
// plus U+3000, so the check must treat full-width space as blank. Latency of 1000 ms or more is
// graded slow, and a missing latency counts as normal.
const GradeCase kGradeCases[] = {
    {"NeverRunIsUntested", Detail{}, "未验证"},
    {"NoConnectionShowsTheReason", withReason(attempted(), "连接超时"), "检测失败（连接超时）"},
    {"NoConnectionWithBlankReason", withReason(attempted(), " \u3000"), "检测失败（端口不可达）"},
    {"NoHandshakeWithBlankReason", connected(), "检测失败（协议握手失败）"},
    {"NoEgressWithBlankReason", handshaken(), "检测失败（经节点 HTTPS 出网失败）"},
    {"ReasonIsTrimmed", withReason(handshaken(), "  HTTPS 出网失败：x \n"), "检测失败（HTTPS 出网失败：x）"},
    {"Passed999msIsNormal", passed(999), "正常"},
    {"Passed1000msIsSlow", passed(1000), "延迟较高（1000 ms）"},
    {"PassedWithoutLatencyIsNormal", passed(std::nullopt), "正常"},
};

class GradeOutcome : public ::testing::TestWithParam<GradeCase> {};

TEST_P(GradeOutcome, GivesTheHealthText) { EXPECT_EQ(Grade(GetParam().detail), GetParam().health); }

INSTANTIATE_TEST_SUITE_P(Cases, GradeOutcome, ::testing::ValuesIn(kGradeCases),
                         [](const ::testing::TestParamInfo<GradeCase>& info) { return std::string(info.param.name); });

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// "败" is three bytes in UTF-8, so 80 copies make 240 bytes. The limit counts code points, not
// bytes, and lets this through whole.
TEST(FailureText, KeepsEightyCodePoints) {
  const std::string reason = repeated("败", 80);
  EXPECT_EQ(FailureText(reason, "x"), "检测失败（" + reason + "）");
}

// The 81st code point is dropped and replaced by a single "…", giving 80 kept code points plus the
// ellipsis.
TEST(FailureText, CutsEightyOneCodePointsAtEightyWithEllipsis) {
  EXPECT_EQ(FailureText(repeated("败", 80) + "尾", "x"), "检测失败（" + repeated("败", 80) + "…）");
}

// A tab alone counts as blank, so the fallback text is used.
TEST(FailureText, BlankReasonTakesTheFallback) { EXPECT_EQ(FailureText("\t", "端口不可达"), "检测失败（端口不可达）"); }

}  // namespace
}  // namespace talvex::probe
