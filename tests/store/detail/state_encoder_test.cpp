/*
 * Checks the text that encodeState writes. The default profile must match a stored file byte for
 * byte. Window-placement fields holding an empty string or false are left out. A list or table set
 * to empty is written as [] or {} and is kept apart from one that is absent. The output starts
 * with '{' and ends with '}', with nothing before or after. defaultState fixes the version, save
 * time and new-profile settings, so each test changes only the field it is about.
 */
#include "store/detail/state_encoder.hpp"

#include <gtest/gtest.h>

#include "contracts/models.hpp"
#include "state_fixtures.hpp"

namespace talvex::store::detail {
namespace {

PersistedState defaultState() {
  PersistedState state;
  state.Version = 1;
  state.SavedAt = "2024-05-03T12:00:00.5+08:00";
  state.Settings = contracts::NewProfileSettings();
  return state;
}

TEST(EncodeState, WritesTheDefaultProfileByteForByte) {
  // kDefaultStateFile holds the exact expected text, so any change in key order, indentation,
  // spacing or trailing bytes fails here.
  EXPECT_EQ(encodeState(defaultState()), testing::kDefaultStateFile);
}

TEST(EncodeState, LeavesOutEmptyMonitorAndFalseMaximized) {
  PersistedState state = defaultState();
  // The last two fields, an empty string and false, are the ones expected to vanish. height then
  // becomes the last key of windowPlacement and carries no trailing comma.
  state.Settings.WindowPlacement = contracts::WindowPlacement{10, 20, 30, 40, "", false};
  const std::string text = encodeState(state);
  EXPECT_NE(text.find("    \"virtualHardwareDisabled\": false,\n"
                      "    \"windowPlacement\": {\n"
                      "      \"x\": 10,\n"
                      "      \"y\": 20,\n"
                      "      \"width\": 30,\n"
                      "      \"height\": 40\n"
                      "    }\n"
                      "  }\n"
                      "}"),
            std::string::npos)
      << text;
}

TEST(EncodeState, WritesEmptyListsAndTablesApartFromAbsentOnes) {
  PersistedState state = defaultState();
  // Assigning an empty container, rather than leaving the optional unset, is what must produce []
  // and {} in the text.
  state.Settings.BindingProcessNames = std::vector<std::string>{};
  state.Settings.VMNetworkResults = std::map<std::string, contracts::VMNetworkResult>{};
  const std::string text = encodeState(state);
  EXPECT_NE(text.find("\"bindingProcessNames\": [],"), std::string::npos) << text;
  EXPECT_NE(text.find("\"vmNetworkResults\": {},"), std::string::npos) << text;
}

TEST(EncodeState, EndsWithTheClosingBraceAndHasNoByteOrderMark) {
  const std::string text = encodeState(defaultState());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
}

}  // namespace
}  // namespace talvex::store::detail
