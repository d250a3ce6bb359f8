// The one-time load of the embedded region database.
#include "region/default_db.hpp"

#include <optional>

#include "region/embedded_db.hpp"

namespace talvex::region {
namespace {

std::optional<DB> loadEmbedded() {
  contracts::Result<DB> db = LoadBytes(EmbeddedRegionDatabase());
  if (!db) return std::nullopt;
  return std::move(db).value();
}

}  // namespace

const DB* Default() {
  // A function-local static: the language guarantees that exactly one caller initialises it and
  // that the others block until it is done.
  static const std::optional<DB> db = loadEmbedded();
  return db ? &*db : nullptr;
}

}  // namespace talvex::region
