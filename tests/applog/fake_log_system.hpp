// FakeLogSystem: invented machine facts and an in-memory file system for the logs, with a record of
// what was done to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "applog/log_system.hpp"

namespace talvex::applog::testing {

// Path text with "/" only, so expectations read the same on every platform.
inline std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

class FakeLogSystem final : public LogSystem {
 public:
  struct File {
    std::string content;
    std::int64_t modifiedAt = 0;
  };

  // Facts and failures to invent.
  std::map<std::string, std::string, std::less<>> env;
  std::string temp = "/tmp";
  std::set<std::string, std::less<>> mkdirFails;  // paths as the logs pass them
  bool appendFails = false;
  bool rewriteFails = false;
  std::deque<contracts::Status> explorerResults;  // popped per start; empty means success
  std::int64_t clock = 0;                         // the modification time given to written files

  // The record.
  std::map<std::string, File, std::less<>> files;
  std::vector<std::string> made;
  std::vector<std::string> removed;
  std::vector<std::string> rewritten;
  std::vector<std::pair<ExplorerView, std::string>> explorerStarts;
  std::string standardError;

  std::string Environment(std::string_view name) const override {
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  }
  std::string TempDirectory() const override { return temp; }
  std::optional<std::int64_t> ModifiedAt(std::string_view path) const override {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second.modifiedAt;
  }

  bool CreateDirectories(std::string_view path) override {
    made.emplace_back(path);
    return !mkdirFails.contains(path);
  }
  bool AppendFile(std::string_view path, std::string_view bytes) override {
    if (appendFails) return false;
    File& file = files[std::string(path)];
    file.content.append(bytes);
    file.modifiedAt = clock;
    return true;
  }
  std::optional<std::string> ReadFile(std::string_view path) override {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second.content;
  }
  bool RewriteFile(std::string_view path, std::string_view bytes) override {
    if (rewriteFails) return false;
    rewritten.emplace_back(path);
    files[std::string(path)] = File{std::string(bytes), clock};
    return true;
  }
  bool RemoveFile(std::string_view path) override {
    removed.emplace_back(path);
    return files.erase(std::string(path)) > 0;
  }
  void WriteStandardError(std::string_view text) override { standardError.append(text); }
  contracts::Status StartExplorer(ExplorerView view, std::string_view path) override {
    explorerStarts.emplace_back(view, std::string(path));
    if (explorerResults.empty()) return {};
    contracts::Status result = explorerResults.front();
    explorerResults.pop_front();
    return result;
  }
};

}  // namespace talvex::applog::testing
