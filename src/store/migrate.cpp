// The legacy migration's search: which locations are tried and which one is taken.
#include "store/migrate.hpp"

#include <filesystem>
#include <system_error>

#include "contracts/text.hpp"
#include "contracts/utf8_path.hpp"
#include "platform/files.hpp"
#include "store/detail/legacy_database.hpp"
#include "store/detail/os_data_directory_system.hpp"

namespace talvex::store {

namespace {

constexpr std::string_view kLegacyFolder = "TALVEX2";
constexpr std::string_view kLegacyFile = "talvex.db";
// The folders that may hold kLegacyFolder, after TALVEX_LEGACY_DB.
constexpr std::string_view kLegacyRootVariables[] = {"ProgramData", "LOCALAPPDATA", "APPDATA"};

// A file worth opening: it exists, is no folder and holds something. An empty file is passed over
// unopened, as a location that does not exist.
bool worthOpening(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = contracts::Utf8ToPath(path);
  const std::filesystem::file_status status = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(p, ec);
  return !ec && size > 0;
}

}  // namespace

std::vector<std::string> legacyCandidates() {
  const detail::OsDataDirectorySystem system;
  std::vector<std::string> candidates;
  const std::string named = system.Environment(kLegacyDatabaseVariable);
  if (const std::string_view path = contracts::TrimSpace(named); !path.empty()) {
    candidates.emplace_back(path);
  }
  for (std::string_view variable : kLegacyRootVariables) {
    const std::string value = system.Environment(variable);
    const std::string_view root = contracts::TrimSpace(value);
    if (!root.empty()) {
      candidates.push_back(platform::JoinPath(platform::JoinPath(root, kLegacyFolder), kLegacyFile));
    }
  }
  return candidates;
}

std::optional<State> migrateFirstReadable(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (!worthOpening(path)) {
      continue;
    }
    auto state = detail::migrateFromDB(path);
    if (!state.ok()) {
      continue;  // not a database this reader can open: as good as absent
    }
    state->Migrated = true;
    state->MigrationNote = std::string(kMigrationNotePrefix) + path;
    return *std::move(state);
  }
  return std::nullopt;
}

std::optional<State> MigrateLegacy() { return migrateFirstReadable(legacyCandidates()); }

}  // namespace talvex::store
