/*
 * Gives each sync test its own temporary folder with a catalog in it, plus helpers to store
 * downloadables, write files and read back what the catalog holds. Every helper that touches the
 * catalog opens its own connection through open(), and those connections share one reactive layer.
 * A test can hand sync() and layer() to the code it exercises and then check the outcome with
 * payload_of() and synced().
 */
#pragma once

// A sync folder with a catalog for the tests of the sync pipeline: stored downloadables, synced
// file records and files on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/store/synced_file_store.hpp"
#include "core/json.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync::testing {

class SyncCatalogFixture : public ::testing::Test {
 protected:
  // The layer takes the sending end of the change channel; the receiving end is kept as a member
  // so that it lives as long as the fixture, although no helper reads from it.
  SyncCatalogFixture() {
    auto [sender, receiver] = catalog::make_change_channel();
    layer_ = std::make_shared<catalog::ReactiveLayer>(std::move(sender));
    receiver_ = std::make_unique<catalog::ChangeReceiver>(std::move(receiver));
  }

  catalog::CatalogConnection open() {
    auto connection = catalog::open_catalog(sync(), *layer_);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a connection.
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
  }

  // Stores a downloadable; its columns come from the payload where it has them.
  void add_downloadable(const Json& payload) {
    auto connection = open();
    // The payload is stored whole beside the columns. numeric_object_id is fixed at 0 here,
    // whatever numericObjectId the payload holds.
    auto insert = connection.prepare(
        "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
        "VALUES (?1, ?2, ?3, ?4, 0, ?5)");
    ASSERT_TRUE(insert);
    // A missing or non-string member, or a payload that is not an object, gives an empty text, so
    // malformed payloads can be stored for tests too.
    auto text = [&](const char* key) {
      return payload.is_object() && payload.contains(key) && payload[key].is_string()
                 ? payload[key].get<std::string>()
                 : std::string();
    };
    ASSERT_TRUE(insert->bind(1, text("objectId")));
    ASSERT_TRUE(insert->bind(2, text("producer")));
    ASSERT_TRUE(insert->bind(3, text("pack")));
    ASSERT_TRUE(insert->bind(4, text("fileName")));
    ASSERT_TRUE(insert->bind(5, to_compact(payload)));
    ASSERT_TRUE(insert->run());
  }

  std::optional<std::string> payload_of(const std::string& object_id, const std::string& file_name) {
    auto connection = open();
    auto query =
        connection.prepare("SELECT payload FROM downloadables WHERE object_id = ?1 AND file_name = ?2");
    EXPECT_TRUE(query->bind(1, object_id));
    EXPECT_TRUE(query->bind(2, file_name));
    // A failed step counts the same as no matching row: both give none.
    if (!query->step().value_or(false)) return std::nullopt;
    return query->column_text(0);
  }

  std::filesystem::path put(const std::filesystem::path& relative, const std::string& bytes) {
    // The path must be relative, since joining an absolute one would drop the sync folder and
    // write elsewhere.
    auto path = sync() / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::vector<catalog::SyncedFileRecord> synced() {
    auto connection = open();
    return catalog::read_synced_file_records(connection).value();
  }

  const std::filesystem::path& sync() const { return dir_.path(); }
  std::shared_ptr<catalog::ReactiveLayer> layer() const { return layer_; }

 private:
  // Declared first and so destroyed last, after the fixture has let go of its receiver and its
  // share of the layer.
  qb::testing::TempDir dir_;
  std::shared_ptr<catalog::ReactiveLayer> layer_;
  std::unique_ptr<catalog::ChangeReceiver> receiver_;
};

// A stored downloadable entry with the members planning reads.
inline Json entry(const std::string& object_id, const std::string& file_name, Json download,
                  std::optional<std::int64_t> size = std::nullopt) {
  Json e = {{"objectId", object_id},
            {"producer", "Maker"},
            {"pack", "Pack " + object_id},
            {"fileName", file_name},
            {"numericObjectId", 42},
            {"download", std::move(download)},
            {"kind", {{"type", "archive"}, {"contents", "unavailable"}}}};
  // Without a size the member is left out altogether and not set to null.
  if (size) e["size"] = *size;
  return e;
}

}  // namespace qb::sync::testing
