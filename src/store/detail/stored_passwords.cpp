// Reuse of protected password texts, and the texts this machine cannot decrypt.
#include "store/detail/stored_passwords.hpp"

namespace talvex::store::detail {

// Host, port and user name are joined by zero bytes, so that, for example, host "a1" with port 2
// and host "a" with port 12 give different keys.
std::string StoredPasswords::endpointKey(const contracts::NodeRecord& node) {
  std::string key = node.Host;
  key.push_back('\0');
  key.append(std::to_string(node.Port));
  key.push_back('\0');
  key.append(node.Username);
  return key;
}

const StoredPasswords::Kept* StoredPasswords::findKept(const Table& table, const contracts::NodeRecord& node) {
  const auto it = table.undecryptable.find(endpointKey(node));
  // An endpoint with an empty list counts as unknown, so front() below is never reached on an
  // empty vector.
  if (it == table.undecryptable.end() || it->second.empty()) {
    return nullptr;
  }
  for (const Kept& kept : it->second) {
    if (kept.nodeID == node.ID) {
      return &kept;
    }
  }
  return &it->second.front();  // renumbered since it was read
}

void StoredPasswords::AddReadable(std::string password, std::string storedText) {
  current_.readable.insert_or_assign(std::move(password), std::move(storedText));
}

void StoredPasswords::AddUndecryptable(const contracts::NodeRecord& node, std::string storedText) {
  current_.undecryptable[endpointKey(node)].push_back({node.ID, std::move(storedText)});
}

contracts::Result<std::string> StoredPasswords::Encode(const contracts::NodeRecord& node, const Protector& protect) {
  if (node.Password.empty()) {
    const Kept* kept = findKept(current_, node);
    if (kept == nullptr) {
      return std::string();
    }
    // The text is copied into pending_ so that it outlives Commit. A kept text that no node asks
    // for in this save is forgotten then.
    pending_.undecryptable[endpointKey(node)].push_back({node.ID, kept->storedText});
    return kept->storedText;
  }
  if (const auto it = current_.readable.find(node.Password); it != current_.readable.end()) {
    // The entry is re-registered in pending_ for the same reason: after Commit, only passwords
    // that some node still uses are remembered.
    pending_.readable.insert_or_assign(node.Password, it->second);
    return it->second;
  }
  if (const auto it = pending_.readable.find(node.Password); it != pending_.readable.end()) {
    return it->second;  // a new password shared by several nodes of this save
  }
  auto stored = protect(node.Password);
  if (!stored.ok()) {
    // Nothing is added to pending_ for this node, and the error goes back to the save as it came.
    return stored;
  }
  pending_.readable.insert_or_assign(node.Password, *stored);
  return stored;
}

void StoredPasswords::Commit() {
  // current_ becomes exactly what this save handed out. pending_ is then reset, because a
  // moved-from map is left valid but unspecified.
  current_ = std::move(pending_);
  pending_ = Table{};
}

void StoredPasswords::Discard() { pending_ = Table{}; }

}  // namespace talvex::store::detail
