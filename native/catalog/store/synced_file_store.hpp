#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/store/catalog_connection.hpp"
#include "catalog/store/statement.hpp"
#include "catalog/store/synced_file_record.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Records that a file of an object lies on disk at `path`; replaces the record of the same object
// and file name. A size of none is stored as NULL, also over a known size.
Status upsert_synced_file(const CatalogConnection& connection, std::string_view object_id,
                          std::string_view producer, std::string_view file_name, std::string_view path,
                          std::optional<std::int64_t> size);

// `upsert_synced_file` for many files (a sync's batch) through one statement prepared once:
// preparing it compiles the table's triggers, which costs more than the write itself. Lives no
// longer than its connection.
class SyncedFileUpsert {
 public:
  static Result<SyncedFileUpsert> prepare(const CatalogConnection& connection);
  Status run(std::string_view object_id, std::string_view producer, std::string_view file_name,
             std::string_view path, std::optional<std::int64_t> size);

 private:
  explicit SyncedFileUpsert(Statement statement) : statement_(std::move(statement)) {}
  Statement statement_;
};

// Every record, in no particular order.
Result<std::vector<SyncedFileRecord>> read_synced_file_records(const CatalogConnection& connection);

}  // namespace qb::catalog
