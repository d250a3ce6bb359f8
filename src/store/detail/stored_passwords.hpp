// StoredPasswords: the stored (protected) form of the node passwords, remembered between saves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/result.hpp"

namespace talvex::store::detail {

// Two things are remembered:
// - for each password that was read back or written, its protected text, so an unchanged password
//   is not sent through the system's protection again at every save of a long node list;
// - each stored text that this machine could not decrypt (a file from another machine or account
//   store), tied to its node's endpoint (host, port, user name), so that while that node's password
//   stays empty the text is written back as it was instead of being replaced by an empty password.
//   A node that gets a new password, or whose endpoint changes, no longer carries it.
//
// A save runs Encode for every node and then Commit (the write succeeded) or Discard; after Commit
// only what that save handed out is remembered. Not thread-safe: the store's lock covers it.
class StoredPasswords {
 public:
  using Protector = std::function<contracts::Result<std::string>(std::string_view password)>;

  void AddReadable(std::string password, std::string storedText);
  void AddUndecryptable(const contracts::NodeRecord& node, std::string storedText);

  // The text to store for `node`'s password: "" for an empty password without a kept text, a
  // remembered text, or a new one from `protect` (whose error is returned as it is).
  contracts::Result<std::string> Encode(const contracts::NodeRecord& node, const Protector& protect);
  void Commit();
  void Discard();

 private:
  struct Kept {
    std::string nodeID;  // preferred among several kept texts of one endpoint
    std::string storedText;
  };
  struct Table {
    std::unordered_map<std::string, std::string> readable;          // password -> stored text
    std::unordered_map<std::string, std::vector<Kept>> undecryptable;  // endpoint key -> kept texts
  };

  static std::string endpointKey(const contracts::NodeRecord& node);
  static const Kept* findKept(const Table& table, const contracts::NodeRecord& node);

  Table current_;
  Table pending_;
};

}  // namespace talvex::store::detail
