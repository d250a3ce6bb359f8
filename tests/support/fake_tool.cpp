// Writing the fake tools' scenario and reading their log.
#include "support/fake_tool.hpp"

#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

namespace talvex::test {
namespace {

// Two lower-case digits per byte, high half first: the bytes 0x1B 0x0A give "1b0a".
std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    hex.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
  }
  return hex;
}

// Bytes go as hex: the JSON writer takes UTF-8 only, and tools print any bytes.
nlohmann::json stepJson(const FakeStep& step) {
  // These keys are the ones the fake program reads from each step.
  return {{"outputHex", hexOf(step.output)}, {"repeat", step.repeat},   {"errorHex", hexOf(step.errorOutput)},
          {"exitCode", step.exitCode},       {"delayMs", step.delayMs}, {"hang", step.hang}};
}

}  // namespace

// Writes a scenario with no rules at once, so a tool called before any Answer finds a valid file.
FakeToolFolder::FakeToolFolder() : folder_("fake-tools") { save(); }

std::string FakeToolFolder::Plant(std::string_view toolName) {
  const std::string path = folder_.File(toolName);
  std::filesystem::copy_file(test::PathOf(FakeToolExecutable()), test::PathOf(path),
                             std::filesystem::copy_options::overwrite_existing);
  return path;
}

void FakeToolFolder::Answer(std::optional<std::string> tool, std::optional<std::vector<std::string>> arguments,
                            std::vector<FakeStep> steps) {
  // The rules are kept as JSON text, parsed, extended and dumped again. save() then rewrites the
  // whole scenario file, so the next call of a tool reads the new rule.
  nlohmann::json rules = nlohmann::json::parse(rules_);
  nlohmann::json rule = nlohmann::json::object();
  if (tool) rule["tool"] = *tool;
  if (arguments) rule["args"] = *arguments;
  rule["steps"] = nlohmann::json::array();
  for (const FakeStep& step : steps) rule["steps"].push_back(stepJson(step));
  rules.push_back(std::move(rule));
  rules_ = rules.dump();
  save();
}

void FakeToolFolder::AnswerOtherwise(FakeStep step) {
  // A later call replaces the earlier answer.
  otherwise_ = stepJson(step).dump();
  save();
}

std::vector<FakeCall> FakeToolFolder::Calls() const {
  std::vector<FakeCall> calls;
  std::istringstream log(ReadFile(folder_.File("fake_tool.log")));
  for (std::string line; std::getline(log, line);) {
    // Parsing without exceptions gives a non-object for a line that is not valid JSON, and such a
    // line is skipped.
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) continue;
    // A field that is missing from a record reads as empty or 0.
    calls.push_back(FakeCall{record.value("tool", std::string()), record.value("args", std::vector<std::string>()),
                             record.value("pid", std::uint32_t{0}), record.value("childPid", std::uint32_t{0})});
  }
  return calls;
}

void FakeToolFolder::save() const {
  nlohmann::json scenario = {{"rules", nlohmann::json::parse(rules_)}};
  // Left out while unset, which leaves unmatched calls with exit code 99.
  if (otherwise_) scenario["otherwise"] = nlohmann::json::parse(*otherwise_);
  test::WriteFile(folder_.File("fake_tool.json"), scenario.dump());
}

std::string FakeToolExecutable() {
  // 32768 wide characters is the longest extended path. The buffer is cut to the length the call
  // returns.
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::filesystem::path path(self);
  return Utf8Of(path.parent_path() / L"talvex_fake_tool.exe");
}

}  // namespace talvex::test
