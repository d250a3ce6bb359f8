// Turning dropped files and shortcuts into process names.
#include "core/process_target.hpp"

#include <filesystem>
#include <system_error>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "core/detail/dropped_path.hpp"
#include "core/errors.hpp"
#include "core/process_policy.hpp"

namespace talvex::core {
namespace {

constexpr std::string_view kSeparators = "/\\";

// The text from the last "." of the last path element, or "" when that element has none.
std::string_view extensionOf(std::string_view path) {
  std::size_t element = path.find_last_of(kSeparators);
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (element != std::string_view::npos && dot < element)) return {};
  return path.substr(dot);
}

bool isShortcut(std::string_view path) { return contracts::EqualFoldASCII(extensionOf(path), ".lnk"); }

// The last element of a Windows or POSIX path, after any drive ("C:"), without trailing separators.
std::string_view baseNameOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  std::size_t last = path.find_last_not_of(kSeparators);
  if (last == std::string_view::npos) return {};
  path = path.substr(0, last + 1);
  std::size_t separator = path.find_last_of(kSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The path goes to the file system as UTF-8, so non-ASCII folder names never pass through the
// ANSI code page on Windows.
bool isExistingFolder(std::string_view path) {
  std::u8string utf8(reinterpret_cast<const char8_t*>(path.data()), path.size());
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(utf8), error);
}

// The path a shortcut points at, following one level only; the error's message is the reason
// shown for the dropped item.
contracts::Result<std::string> shortcutTarget(const std::string& shortcut, const ShortcutResolver& resolver) {
  if (!resolver) return contracts::Error(std::string(kDropNoShortcutResolver));
  contracts::Result<std::string> resolved = resolver(shortcut);
  if (!resolved.ok()) {
    return contracts::Error(std::string(kDropShortcutFailedPrefix) + resolved.error().message(), resolved.error());
  }
  std::string target = detail::cleanDroppedPath(resolved.value());
  if (target.empty()) return contracts::Error(std::string(kDropShortcutEmpty));
  if (isShortcut(target)) return contracts::Error(std::string(kDropShortcutToShortcut));
  return target;
}

ProcessTarget resolveOneProcessTarget(std::string_view dropped, const ShortcutResolver& resolver) {
  ProcessTarget target;
  target.SourcePath = detail::cleanDroppedPath(dropped);
  if (target.SourcePath.empty()) {
    target.Error = kDropEmptyPath;
    return target;
  }
  std::string path = target.SourcePath;
  if (isShortcut(path)) {
    contracts::Result<std::string> resolved = shortcutTarget(path, resolver);
    if (!resolved.ok()) {
      target.Error = resolved.error().message();
      return target;
    }
    path = std::move(resolved).value();
  }
  target.TargetPath = path;
  if (isExistingFolder(path)) {
    target.Error = kDropFolder;
    return target;
  }
  std::string_view base = baseNameOf(path);
  if (base.empty()) {
    target.Error = kDropNoBaseName;
    return target;
  }
  std::string_view extension = extensionOf(base);
  if (!extension.empty() && !contracts::EqualFoldASCII(extension, ".exe")) {
    target.Error = contracts::Format(kDropNotExecutable, base);
    return target;
  }
  target.ProcessName = NormalizeProcessName(base);
  return target;
}

}  // namespace

std::vector<ProcessTarget> ResolveProcessTargets(std::span<const std::string> paths, const ShortcutResolver& resolver) {
  std::vector<ProcessTarget> targets;
  targets.reserve(paths.size());
  for (const std::string& path : paths) targets.push_back(resolveOneProcessTarget(path, resolver));
  return targets;
}

}  // namespace talvex::core
