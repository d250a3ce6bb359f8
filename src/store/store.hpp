// Store: the node library and the profile settings, kept in one JSON state file.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "contracts/time.hpp"
#include "store/migrate.hpp"
#include "store/state.hpp"

namespace talvex::store {

namespace detail {
class StoredPasswords;
}

// Receives the store's own log lines (which never hold a password); wired to the application log.
using LogSink = std::function<void(std::string_view line)>;
// The one-time migration of the legacy database, run when there is no state file yet: a state when
// a legacy database was migrated, nothing otherwise.
using LegacyMigration = std::function<std::optional<State>()>;
// Turns a password into its stored text and back (see platform/credential.hpp).
using CredentialCodec = std::function<contracts::Result<std::string>(std::string_view)>;

// Writes one of the store's lines under "app" in the application log.
void LogToApplicationLog(std::string_view line);

// Everything Open may be given. The defaults are what the program runs with, so a caller that
// forgets an option still migrates the legacy database on the first start: once a state file
// exists, that database is never looked at again.
struct StoreOptions {
  LogSink log = LogToApplicationLog;              // cleared: the store's log lines are dropped
  LegacyMigration migrateLegacy = MigrateLegacy;  // cleared: no legacy database is looked for
  CredentialCodec protect;          // empty: platform::ProtectCredential
  CredentialCodec unprotect;        // empty: platform::UnprotectCredential
  std::function<contracts::Time()> now;  // the clock of "savedAt"; empty: contracts::Now
};

// Opened once at start and kept for the life of the process. Every operation holds one lock for its
// whole length, the file write included, so saves never interleave and a snapshot never sees half a
// save; the memory and the file agree whenever no save is running. Thread-safe.
//
// Two recoveries beyond a plain reader: when the state file cannot be read or parsed but its backup
// ("state.json.bak") can, Open uses the backup and says so in the log; and a stored password that
// this machine cannot decrypt reads as an empty password while its stored text is written back
// unchanged until the node is given a new password.
class Store {
 public:
  // OpenAt(StatePath()).
  static contracts::Result<std::unique_ptr<Store>> Open(StoreOptions options = {});
  // Loads the state file at `path`. A missing file runs the legacy migration (whose state, when it
  // gives one, is written at once; a failure of that write fails the open) or starts from the
  // default profile with no nodes. An unreadable file fails with the system's error, one that does
  // not parse with "读取状态文件失败: ...", unless the backup reads.
  static contracts::Result<std::unique_ptr<Store>> OpenAt(std::string path, StoreOptions options = {});

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  const std::string& path() const noexcept { return path_; }

  // A copy of the state; the caller may change it freely.
  State Snapshot() const;
  // Writes the file with `nodes` and the current settings; only when the write succeeded does the
  // state take the nodes over. Fails with "密码加密失败，已中止写入: ..." when a password cannot be
  // protected (nothing is written), or with the file system's error.
  contracts::Status SaveNodes(std::vector<contracts::NodeRecord> nodes);
  // Normalises the settings, writes the file with them and the current nodes, and only when the
  // write succeeded takes them over. Fails as SaveNodes.
  contracts::Status SaveSettings(const contracts::ProfileSettings& settings);

 private:
  Store(std::string path, StoreOptions options);

  contracts::Status load();
  contracts::Status loadMissing();
  contracts::Status loadFromBackup(contracts::Error primaryError);
  contracts::Status adoptFile(const std::string& bytes);
  contracts::Status persist(const std::vector<contracts::NodeRecord>& nodes, const contracts::ProfileSettings& settings);
  void log(std::string_view line) const;

  const std::string path_;
  const StoreOptions options_;
  mutable std::mutex mutex_;
  State state_;
  std::unique_ptr<detail::StoredPasswords> passwords_;
  // Set when Open fell back to the backup: the first save must not copy the unreadable state file
  // over the one good backup.
  bool keepBackupOnce_ = false;
};

}  // namespace talvex::store
