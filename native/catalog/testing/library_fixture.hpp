#pragma once

// Builds small catalogs for the library query tests and the command-line fixture: rows go in
// with plain SQL, shaped the way the index writer leaves them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog::testing {

struct FixtureFile {
  std::string file_name;
  std::optional<std::int64_t> size;
  std::optional<std::string> updated_at;
  bool synced = false;
  // Stored as the file's document instead of the one built from the fields above.
  std::optional<std::string> raw_payload;
};

struct FixtureTag {
  std::string key;  // normalised
  std::string display_name;
};

struct FixtureObject {
  std::int64_t numeric_id = 0;
  std::string producer;
  std::string name;
  std::string pack;
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> library_added_at;
  std::string description;
  std::vector<FixtureTag> tags;
  std::vector<FixtureFile> files;
};

class LibraryFixture {
 public:
  // Opens (creating) the catalog of `sync_dir` for writing.
  static Result<LibraryFixture> create(const std::filesystem::path& sync_dir);

  const std::filesystem::path& sync_dir() const { return sync_dir_; }
  const CatalogConnection& connection() const { return connection_; }

  // Writes the object's rows and rebuilds its producer's summary.
  Status add(const FixtureObject& object);
  Status hide_object(std::int64_t numeric_id);
  Status hide_producer(const std::string& producer);
  Status write_meta(std::int64_t total_objects, const std::string& generated_at);
  Status execute(const std::string& sql) { return connection_.execute(sql); }

  // The document a file of `object` is stored with.
  static std::string payload_of(const FixtureObject& object, const FixtureFile& file);

 private:
  LibraryFixture(std::filesystem::path sync_dir, CatalogConnection connection)
      : sync_dir_(std::move(sync_dir)), connection_(std::move(connection)) {}

  std::filesystem::path sync_dir_;
  CatalogConnection connection_;
};

}  // namespace qb::catalog::testing
