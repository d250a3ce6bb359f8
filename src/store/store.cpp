// The state store: loading, copies of the state and whole-file saves.
#include "store/store.hpp"

#include <unordered_map>

#include "applog/applog.hpp"
#include "contracts/format.hpp"
#include "platform/credential.hpp"
#include "platform/files.hpp"
#include "store/detail/normalize_settings.hpp"
#include "store/detail/persisted_state.hpp"
#include "store/detail/state_decoder.hpp"
#include "store/detail/state_encoder.hpp"
#include "store/detail/stored_passwords.hpp"
#include "store/errors.hpp"
#include "store/paths.hpp"

namespace talvex::store {

namespace {

using contracts::Error;
using contracts::NodeRecord;
using contracts::Status;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::int32_t kFileVersion = 1;

// Fills each empty codec and the empty clock with its platform default, so the rest of the store
// calls protect, unprotect and now without checking them. log and migrateLegacy stay as given,
// since an empty one means that step is skipped.
StoreOptions withDefaults(StoreOptions options) {
  if (!options.protect) {
    options.protect = platform::ProtectCredential;
  }
  if (!options.unprotect) {
    options.unprotect = platform::UnprotectCredential;
  }
  if (!options.now) {
    options.now = contracts::Now;
  }
  return options;
}

// The password field carries the stored text that the caller got from StoredPasswords::Encode,
// never the clear password.
detail::PersistedNode toStored(const NodeRecord& node, std::string passwordEnc) {
  detail::PersistedNode out;
  out.ID = node.ID;
  out.Enabled = node.Enabled;
  out.Host = node.Host;
  out.Port = node.Port;
  out.Username = node.Username;
  out.PasswordEnc = std::move(passwordEnc);
  out.Region = node.Region;
  out.ExpiresOn = node.ExpiresOn;
  out.SimulatorNumbers = node.SimulatorNumbers;
  out.MacAddress = node.MacAddress;
  out.LastLatencyMs = node.LastLatencyMs;
  out.LastHealth = node.LastHealth;
  out.Protocol = node.Protocol;
  out.Method = node.Method;
  out.UdpCapable = node.UdpCapable;
  out.LastCheckedAt = node.LastCheckedAt;
  return out;
}

// Everything but the password, which the caller recovers.
NodeRecord fromStored(detail::PersistedNode&& stored) {
  NodeRecord node;
  node.ID = std::move(stored.ID);
  node.Enabled = stored.Enabled;
  node.Host = std::move(stored.Host);
  node.Port = stored.Port;
  node.Username = std::move(stored.Username);
  // An empty region reads as kUnknownRegion, and an empty health below reads as kUntestedHealth,
  // so a file without these fields still gives usable nodes.
  node.Region = stored.Region.empty() ? std::string(contracts::kUnknownRegion) : std::move(stored.Region);
  node.ExpiresOn = stored.ExpiresOn;
  node.SimulatorNumbers = std::move(stored.SimulatorNumbers);
  node.MacAddress = std::move(stored.MacAddress);
  node.LastLatencyMs = stored.LastLatencyMs;
  node.LastHealth = stored.LastHealth.empty() ? std::string(contracts::kUntestedHealth) : std::move(stored.LastHealth);
  node.Protocol = std::move(stored.Protocol);
  node.Method = std::move(stored.Method);
  node.UdpCapable = stored.UdpCapable;
  node.LastCheckedAt = stored.LastCheckedAt;
  return node;
}

// Only one leading mark is removed. Example: "\xEF\xBB\xBF{...}" becomes "{...}"; a mark anywhere
// else is left to the decoder.
std::string_view withoutByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  return bytes;
}

}  // namespace

Store::Store(std::string path, StoreOptions options)
    : path_(std::move(path)),
      options_(withDefaults(std::move(options))),
      passwords_(std::make_unique<detail::StoredPasswords>()) {
  // With no state file and no migration, this default profile and an empty node list are what the
  // store opens with.
  state_.Settings = contracts::NewProfileSettings();
}

Store::~Store() = default;

contracts::Result<std::unique_ptr<Store>> Store::Open(StoreOptions options) {
  return OpenAt(StatePath(), std::move(options));
}

contracts::Result<std::unique_ptr<Store>> Store::OpenAt(std::string path, StoreOptions options) {
  // Plain new, because the constructor is private and std::make_unique cannot reach it.
  std::unique_ptr<Store> store(new Store(std::move(path), std::move(options)));
  // Unlocked: no other task can see the store before it is returned.
  if (Status st = store->load(); !st.ok()) {
    return std::move(st).error();
  }
  return store;
}

// A missing file (kErrFileNotFound) leads to migration or the defaults. Any other read error, and
// any content adoptFile rejects, goes to the backup, which hands back that first error when it
// cannot help.
Status Store::load() {
  auto bytes = platform::ReadFile(path_);
  if (!bytes.ok()) {
    if (bytes.error().has(kErrFileNotFound)) {
      return loadMissing();
    }
    return loadFromBackup(std::move(bytes).error());
  }
  if (Status st = adoptFile(*bytes); !st.ok()) {
    return loadFromBackup(std::move(st).error());
  }
  return {};
}

Status Store::loadMissing() {
  if (!options_.migrateLegacy) {
    return {};
  }
  std::optional<State> migrated = options_.migrateLegacy();
  if (!migrated) {
    return {};
  }
  // The migrated state is written before the note is logged and before state_ takes it over, so a
  // failed write fails the open without either.
  if (Status st = persist(migrated->Nodes, migrated->Settings); !st.ok()) {
    return st;
  }
  log(migrated->MigrationNote);
  state_ = std::move(*migrated);
  return {};
}

// A state file that cannot be used is not the end when the previous save's copy can be: starting
// from it loses at most the last save, refusing to start loses nothing but helps nobody.
Status Store::loadFromBackup(Error primaryError) {
  // This is the same name persist passes to WriteFileAtomic as the backup.
  const std::string backup = path_ + ".bak";
  auto bytes = platform::ReadFile(backup);
  // A missing, unreadable or empty backup, or one that does not adopt, returns the state file's
  // own error, so the caller learns why the state file failed.
  if (!bytes.ok() || bytes->empty()) {
    return primaryError;
  }
  if (Status st = adoptFile(*bytes); !st.ok()) {
    return primaryError;
  }
  log(contracts::Format(kLogUsingBackupFormat, path_, primaryError, backup));
  keepBackupOnce_ = true;
  return {};
}

Status Store::adoptFile(const std::string& bytes) {
  // Decoding, normalising and password recovery all happen in locals; state_ and passwords_ are
  // replaced only at the end. A decode failure returns before either is touched, so the backup
  // attempt starts from the untouched store.
  auto decoded = detail::decodeState(withoutByteOrderMark(bytes));
  if (!decoded.ok()) {
    return contracts::Errorf(kReadStateFailedFormat, decoded.error());
  }
  State state;
  state.Settings = detail::normalizeSettings(std::move(decoded->Settings));
  state.Nodes.reserve(decoded->Nodes.size());
  detail::StoredPasswords passwords;
  // Nodes that share a password share its stored text; each text is sent to the system once.
  std::unordered_map<std::string, contracts::Result<std::string>> recovered;
  int undecryptable = 0;
  for (detail::PersistedNode& stored : decoded->Nodes) {
    // The stored text is taken out first, because fromStored consumes the rest of the record.
    std::string passwordEnc = std::move(stored.PasswordEnc);
    NodeRecord node = fromStored(std::move(stored));
    // A node with no stored text keeps an empty password and is not registered with passwords.
    if (!passwordEnc.empty()) {
      auto it = recovered.find(passwordEnc);
      if (it == recovered.end()) {
        it = recovered.emplace(passwordEnc, options_.unprotect(passwordEnc)).first;
      }
      if (it->second.ok()) {
        node.Password = *it->second;
        // passwords is what persist later asks, through Encode, for each node's stored text.
        passwords.AddReadable(node.Password, std::move(passwordEnc));
      } else {
        // Only the first kLogKeptCiphertextLines failures get a line of their own; the rest are
        // counted and reported after the loop in one line giving the count beyond the limit.
        if (++undecryptable <= kLogKeptCiphertextLines) {
          log(contracts::Format(kLogKeptCiphertextFormat, node.ID, it->second.error()));
        }
        // The node's password stays empty while its stored text is kept for the next write.
        passwords.AddUndecryptable(node, std::move(passwordEnc));
      }
    }
    state.Nodes.push_back(std::move(node));
  }
  if (undecryptable > kLogKeptCiphertextLines) {
    log(contracts::Format(kLogKeptCiphertextMoreFormat, undecryptable - kLogKeptCiphertextLines));
  }
  state_ = std::move(state);
  *passwords_ = std::move(passwords);
  return {};
}

// Builds the whole file from `nodes` and `settings`. Either every password encodes, the file is
// written and Commit runs, or Discard runs and an error is returned. Callers update state_ only
// when this returns ok.
Status Store::persist(const std::vector<NodeRecord>& nodes, const contracts::ProfileSettings& settings) {
  detail::PersistedState stored;
  stored.Version = kFileVersion;
  stored.SavedAt = contracts::FormatRFC3339(options_.now());
  stored.Nodes.reserve(nodes.size());
  for (const NodeRecord& node : nodes) {
    auto passwordEnc = passwords_->Encode(node, options_.protect);
    if (!passwordEnc.ok()) {
      // Discarded before anything is written, so a single password that cannot be protected aborts
      // the whole save.
      passwords_->Discard();
      return contracts::Errorf(kProtectAbortedFormat, passwordEnc.error());
    }
    stored.Nodes.push_back(toStored(node, std::move(*passwordEnc)));
  }
  stored.Settings = settings;
  const std::string bytes = detail::encodeState(stored);
  // The backup is refreshed unless the present content is known to be unreadable.
  const std::string backup = keepBackupOnce_ ? std::string() : path_ + ".bak";
  if (Status st = platform::WriteFileAtomic(path_, bytes, platform::Access::kOwnerOnly, backup); !st.ok()) {
    passwords_->Discard();
    return st;
  }
  // Commit runs only once the file is on disk, so memory and file agree on the stored texts.
  passwords_->Commit();
  // It is cleared after the first successful save, so later saves refresh the backup again.
  keepBackupOnce_ = false;
  return {};
}

State Store::Snapshot() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so it never shows a save that is half done.
  return state_;
}

Status Store::SaveNodes(std::vector<NodeRecord> nodes) {
  std::lock_guard lock(mutex_);
  // The new nodes are written with the settings currently held; on failure state_ keeps the old
  // nodes, matching the file.
  Status st = persist(nodes, state_.Settings);
  if (st.ok()) {
    state_.Nodes = std::move(nodes);
  }
  return st;
}

Status Store::SaveSettings(const contracts::ProfileSettings& settings) {
  std::lock_guard lock(mutex_);
  // Normalising before the write means the file and memory hold the same settings.
  contracts::ProfileSettings normalized = detail::normalizeSettings(settings);
  Status st = persist(state_.Nodes, normalized);
  if (st.ok()) {
    state_.Settings = std::move(normalized);
  }
  return st;
}

void LogToApplicationLog(std::string_view line) { applog::Write("app", line); }

void Store::log(std::string_view line) const {
  // With the sink cleared, the store's lines are dropped.
  if (options_.log) {
    options_.log(line);
  }
}

}  // namespace talvex::store
