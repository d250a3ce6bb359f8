// The fake external tool of the Windows tests: copied under each tool's name (vmrun.exe, sc.exe,
// powershell.exe, ...) into a folder, it answers from the scenario file beside it and records the
// arguments it got, as CommandLineToArgvW splits them, in the log beside it.
//
// fake_tool.json: {"rules": [{"tool": "sc.exe", "args": ["query", "x"], "steps": [step, ...]}],
//                  "otherwise": step}
// A rule without "tool" or "args" matches any; the first matching rule answers. Its n-th call is
// answered by step n (counted in fake_tool.state.json), the last step again once they run out. A
// step: {"outputHex": "...", "repeat": 1, "errorHex": "...", "exitCode": 0, "delayMs": 0,
// "hang": false}; a hanging step starts a child of its own, writes its output and never ends.
// No rule and no "otherwise": exit code 99. Each call appends one line to fake_tool.log:
// {"tool": "sc.exe", "args": [...], "pid": 12, "childPid": 0}.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kChildFlag[] = L"--talvex-fake-tool-child";

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring selfPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string readAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(HANDLE out, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
    if (!WriteFile(out, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

// Serialises the state and the log between fakes of one folder running at once.
class FolderLock {
 public:
  explicit FolderLock(const std::wstring& folder) {
    std::wstring name = L"Local\\talvex-fake-tool-" + std::to_wstring(std::hash<std::wstring>{}(folder));
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);
  }
  ~FolderLock() {
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_ = nullptr;
};

DWORD startChild(const std::wstring& self) {
  std::wstring commandLine = L"\"" + self + L"\" " + kChildFlag;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Inherits the output handles, as a tool's helper would, so it holds the pipe too.
  if (!CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    return 0;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 98;
  if (argc == 2 && std::wstring(argv[1]) == kChildFlag) {
    Sleep(INFINITE);
    return 0;
  }

  const std::wstring self = selfPath();
  const std::wstring folder = self.substr(0, self.find_last_of(L'\\') + 1);
  const std::string tool = lowerAscii(utf8(self.substr(folder.size())));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  LocalFree(argv);

  nlohmann::json step;
  bool answered = false;
  DWORD childPid = 0;
  {
    const FolderLock lock(folder);
    const nlohmann::json scenario = nlohmann::json::parse(readAll(folder + L"fake_tool.json"), nullptr, false);
    nlohmann::json state = nlohmann::json::parse(readAll(folder + L"fake_tool.state.json"), nullptr, false);
    if (!state.is_object()) state = nlohmann::json::object();
    if (scenario.is_object() && scenario.contains("rules")) {
      const nlohmann::json& rules = scenario["rules"];
      for (std::size_t i = 0; i < rules.size() && !answered; ++i) {
        const nlohmann::json& rule = rules[i];
        if (rule.contains("tool") && lowerAscii(rule["tool"].get<std::string>()) != tool) continue;
        if (rule.contains("args") && rule["args"].get<std::vector<std::string>>() != args) continue;
        const std::string key = std::to_string(i);
        const std::size_t calls = state.value(key, std::size_t{0});
        const nlohmann::json& steps = rule["steps"];
        if (steps.empty()) continue;
        step = steps[std::min(calls, steps.size() - 1)];
        state[key] = calls + 1;
        answered = true;
      }
    }
    if (!answered && scenario.is_object() && scenario.contains("otherwise")) {
      step = scenario["otherwise"];
      answered = true;
    }
    std::ofstream(std::filesystem::path(folder + L"fake_tool.state.json"), std::ios::binary | std::ios::trunc) << state.dump();
    if (answered && step.value("hang", false)) childPid = startChild(self);
    const nlohmann::json record = {{"tool", tool}, {"args", args}, {"pid", GetCurrentProcessId()}, {"childPid", childPid}};
    std::ofstream(std::filesystem::path(folder + L"fake_tool.log"), std::ios::binary | std::ios::app) << record.dump() << "\n";
  }
  if (!answered) return 99;

  Sleep(step.value("delayMs", 0));
  const std::string output = fromHex(step.value("outputHex", std::string()));
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (int i = 0, repeat = step.value("repeat", 1); i < repeat; ++i) writeAll(out, output);
  writeAll(GetStdHandle(STD_ERROR_HANDLE), fromHex(step.value("errorHex", std::string())));
  if (step.value("hang", false)) Sleep(INFINITE);
  return step.value("exitCode", 0);
}
