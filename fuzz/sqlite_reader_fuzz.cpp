// Fuzzes the legacy database reader with whole files: the input is opened as a database and read
// the way the migration reads it (the "nodes" and "profile" tables turned into nodes and settings),
// and the schema table is walked on its own. Every outcome must be a value: an error that has a
// message, never a crash, a hang, a read past the input or an allocation sized by the file's claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "contracts/result.hpp"
#include "store/detail/legacy_database.hpp"
#include "store/sqlite_reader.hpp"

namespace {

using talvex::contracts::Status;
using talvex::store::SQLiteRow;

void requireMessage(const talvex::contracts::Error& error) {
  if (error.message().empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto db = talvex::store::openSQLiteBytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!db.ok()) {
    requireMessage(db.error());
    return 0;
  }
  for (const char* table : {"nodes", "profile"}) {
    auto rows = db->tableRows(table);
    if (!rows.ok()) {
      requireMessage(rows.error());
    }
  }
  std::size_t values = 0;
  Status walked = db->walkTable(1, [&](std::int64_t, SQLiteRow& row) -> Status {
    values += row.size();
    return {};
  });
  if (!walked.ok()) {
    requireMessage(walked.error());
  }
  // A record has at most one value per byte of its header, and every header lies in the file.
  if (values > size) {
    std::abort();
  }
  (void)talvex::store::detail::migrateFromSQLite(*db);
  return 0;
}
