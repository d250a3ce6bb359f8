/*
 * Checks when the paint probe and the switch trace turn on, through a TraceEnvironment of two
 * callbacks, one reading an environment variable by name and one giving the temporary folder. Each
 * variable turns on its own trace only when it equals "1" exactly, so "true", "11" and " 1" leave
 * it off. A marker entry in the temporary folder, file or folder alike, turns on both traces
 * whatever the variables say, even "0".
 */
#include "ui/paintprobe/trace_switches.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "support/temp_folder.hpp"

namespace talvex::ui {
namespace {

using talvex::test::TempFolder;

// Whether the test leaves nothing, an empty file or a folder at the marker path.
enum class Marker { kNone, kFile, kFolder };

struct EnablingCase {
  const char* name;
  std::map<std::string, std::string> variables;
  Marker marker;
  bool paint;
  bool switches;
};

// Named by its case in test listings, rather than by its bytes.
void PrintTo(const EnablingCase& c, std::ostream* out) { *out << c.name; }

class TraceSwitches : public testing::TestWithParam<EnablingCase> {};

TEST_P(TraceSwitches, FollowTheVariablesAndTheMarker) {
  const EnablingCase& c = GetParam();
  TempFolder folder{"tracesw"};
  const std::filesystem::path marker = folder.path() / "talvex-trace.on";
  if (c.marker == Marker::kFile) talvex::test::WriteFile(talvex::test::Utf8Of(marker), "");
  if (c.marker == Marker::kFolder) std::filesystem::create_directories(marker);
  const TraceEnvironment environment{
      [&c](std::string_view name) {
        const auto found = c.variables.find(std::string(name));
        return found == c.variables.end() ? std::string() : found->second;
      },
      [&folder] { return folder.Text(); },
  };
  EXPECT_EQ(paintProbeEnabled(environment), c.paint);
  EXPECT_EQ(switchTraceEnabled(environment), c.switches);
}

// The cases' own names become the test names, so each must stay unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceSwitches,
    testing::Values(EnablingCase{"Nothing", {}, Marker::kNone, false, false},
                    EnablingCase{"PaintOne", {{"TALVEX_PAINT_TRACE", "1"}}, Marker::kNone, true, false},
                    EnablingCase{"PaintTrue", {{"TALVEX_PAINT_TRACE", "true"}}, Marker::kNone, false, false},
                    EnablingCase{"PaintEleven", {{"TALVEX_PAINT_TRACE", "11"}}, Marker::kNone, false, false},
                    EnablingCase{"PaintPadded", {{"TALVEX_PAINT_TRACE", " 1"}}, Marker::kNone, false, false},
                    EnablingCase{"SwitchOnly", {{"TALVEX_SWITCH_TRACE", "1"}}, Marker::kNone, false, true},
                    EnablingCase{"SwitchTrue", {{"TALVEX_SWITCH_TRACE", "true"}}, Marker::kNone, false, false},
                    EnablingCase{"Both",
                                 {{"TALVEX_PAINT_TRACE", "1"}, {"TALVEX_SWITCH_TRACE", "1"}},
                                 Marker::kNone,
                                 true,
                                 true},
                    EnablingCase{"MarkerFile", {}, Marker::kFile, true, true},
                    EnablingCase{"MarkerFolder", {}, Marker::kFolder, true, true},
                    EnablingCase{"MarkerOverridesOff", {{"TALVEX_PAINT_TRACE", "0"}}, Marker::kFile, true, true}),
    [](const testing::TestParamInfo<EnablingCase>& info) { return std::string(info.param.name); });

TEST(TraceSwitchesMarker, IsLookedForAtEveryCallAndOnlyInTheTemporaryFolder) {
  TempFolder folder{"tracesw"};
  std::string temporary = folder.Text();
  const TraceEnvironment environment{[](std::string_view) { return std::string(); },
                                     [&temporary] { return temporary; }};
  EXPECT_FALSE(paintProbeEnabled(environment));
  // The marker is sought at each call: made after the first call, it turns the probe on at the
  // next.
  talvex::test::WriteFile(folder.File("talvex-trace.on"), "");
  EXPECT_TRUE(paintProbeEnabled(environment));
  // No temporary folder: the working folder is not searched instead.
  temporary.clear();
  // An empty temporary folder leaves both traces off even though the marker still exists in the
  // test's folder.
  EXPECT_FALSE(paintProbeEnabled(environment));
  EXPECT_FALSE(switchTraceEnabled(environment));
  // A seam that reads nothing at all leaves both off.
  EXPECT_FALSE(paintProbeEnabled(TraceEnvironment{}));
}

}  // namespace
}  // namespace talvex::ui
