// The shared pruning cycle of the logs.
#include "applog/prune_file.hpp"

namespace talvex::applog {

void PruneFile(LogSystem& system, std::string_view path, std::mutex& lock, const PruneRule& rule) {
  // The lock is held from the read to the rewrite, so an append made under the same lock cannot
  // fall between them and be overwritten.
  std::lock_guard<std::mutex> hold(lock);
  const std::optional<std::string> content = system.ReadFile(path);
  // A missing, unreadable or empty file is left alone. So is a rule returning nothing, while an
  // empty result deletes the file.
  if (!content || content->empty()) return;
  const std::optional<std::string> kept = rule(*content);
  if (!kept) return;
  if (kept->empty()) {
    system.RemoveFile(path);
    return;
  }
  system.RewriteFile(path, *kept);
}

}  // namespace talvex::applog
