// The read, decide, rewrite-or-remove cycle that both the application log and the crash log prune by.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "applog/log_system.hpp"

namespace talvex::applog {

// The new content of a file, or nothing when the file is to stay untouched; "" removes it.
using PruneRule = std::function<std::optional<std::string>(const std::string& content)>;

// Holds `lock` from reading `path` to writing it back, so an append made meanwhile is not lost. A
// missing, unreadable or empty file is left alone without asking `rule`.
void PruneFile(LogSystem& system, std::string_view path, std::mutex& lock, const PruneRule& rule);

}  // namespace talvex::applog
