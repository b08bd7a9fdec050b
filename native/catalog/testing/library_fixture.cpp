/*
 * Writes catalog rows directly with SQL, so a test decides their exact content. A fixture is
 * created first and owns the connection the other calls use. Adding an object stores its files,
 * tags, object row and search row in one transaction, which commits only after the producer's
 * summary is rebuilt. The hide calls then change rows left by that step, and the meta row is
 * written separately.
 */
#include "catalog/testing/library_fixture.hpp"

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/index/producer_summaries.hpp"
#include "catalog/store/library_meta_store.hpp"
#include "catalog/store/transaction.hpp"
#include "core/json.hpp"

namespace qb::catalog::testing {
namespace {

// Numbers are bound first and texts after them, whatever the order of the columns. With one number
// and two texts, the number is ?1 and the texts are ?2 and ?3, so the SQL must be numbered that
// way.
Status run(const CatalogConnection& connection, const std::string& sql,
           const std::vector<std::optional<std::string>>& texts,
           const std::vector<std::int64_t>& numbers = {}) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  int index = 1;
  for (const auto& number : numbers) {
    if (auto bound = statement->bind(index++, number); !bound) return bound;
  }
  for (const auto& text : texts) {
    if (auto bound = statement->bind(index++, text); !bound) return bound;
  }
  return statement->run();
}

}  // namespace

Result<LibraryFixture> LibraryFixture::create(const std::filesystem::path& sync_dir) {
  // Nobody listens to the fixture's changes: with the receiver gone they are dropped.
  ReactiveLayer layer(make_change_channel().first);
  auto connection = open_catalog(sync_dir, layer);
  if (!connection) return fail(connection.error());
  // Test catalogs need no durability; skipping fsync keeps fixtures quick.
  if (auto fast = connection->execute("PRAGMA synchronous = OFF"); !fast) return fail(fast.error());
  return LibraryFixture(sync_dir, std::move(*connection));
}

// A raw payload is returned untouched, so a test can store text that is not even valid JSON.
// Otherwise an absent size or date keeps its key with a JSON null.
std::string LibraryFixture::payload_of(const FixtureObject& object, const FixtureFile& file) {
  if (file.raw_payload) return *file.raw_payload;
  Json document = {
      {"download", {{"scheme", "file_id"}, {"id", object.numeric_id}}},
      {"fileName", file.file_name},
      {"kind", {{"type", "file"}}},
      {"numericObjectId", object.numeric_id},
      {"objectId", std::to_string(object.numeric_id)},
      {"pack", object.pack},
      {"producer", object.producer},
      {"size", file.size ? Json(*file.size) : Json()},
      {"updatedAt", file.updated_at ? Json(*file.updated_at) : Json()},
  };
  return to_compact(document);
}

Status LibraryFixture::add(const FixtureObject& object) {
  auto transaction = Transaction::begin(connection_);
  if (!transaction) return fail(transaction.error());
  const std::string object_id = std::to_string(object.numeric_id);
  for (const auto& file : object.files) {
    if (auto written =
            run(connection_,
                "INSERT INTO downloadables (numeric_object_id, object_id, producer, pack, file_name, "
                "payload) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                {object_id, object.producer, object.pack, file.file_name, payload_of(object, file)},
                {object.numeric_id});
        !written) {
      return written;
    }
    // Only the row is written; no file is created at the path. For producer A, pack B and file
    // c.stl it is A/B/c.stl under the sync folder.
    if (file.synced) {
      const std::string path = (sync_dir_ / object.producer / object.pack / file.file_name).string();
      if (auto written = run(connection_,
                             "INSERT INTO synced_files (object_id, producer, file_name, path, size) "
                             "VALUES (?1, ?2, ?3, ?4, NULL)",
                             {object_id, object.producer, file.file_name, path});
          !written) {
        return written;
      }
    }
  }
  if (auto written =
          run(connection_,
              "INSERT INTO producer_objects (numeric_id, producer, object_name, pack, thumbnail_url, "
              "description, library_added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
              {object.producer, object.name, object.pack, object.thumbnail_url, object.description,
               object.library_added_at},
              {object.numeric_id});
      !written) {
    return written;
  }
  // Keys `dragon` and `orc` become `dragon orc` for the search row; display names go to
  // object_tags only.
  std::string tags_text;
  for (const auto& tag : object.tags) {
    if (auto written =
            run(connection_,
                "INSERT INTO object_tags (numeric_id, normalized_tag, display_name) VALUES (?1, ?2, ?3)",
                {tag.key, tag.display_name}, {object.numeric_id});
        !written) {
      return written;
    }
    tags_text += (tags_text.empty() ? "" : " ") + tag.key;
  }
  // The rowid equals the object's numeric_id in producer_objects, so a search hit can be matched
  // to its object.
  if (auto written = run(
          connection_,
          "INSERT INTO search_index (rowid, object_id, producer, object_name, pack, tags_text, description, "
          "synonyms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '')",
          {object_id, object.producer, object.name, object.pack, tags_text, object.description},
          {object.numeric_id});
      !written) {
    return written;
  }
  // Comes after the object's row and inside the transaction, so both are committed together.
  if (auto rebuilt = rebuild_producer_summary(connection_, object.producer); !rebuilt) return rebuilt;
  return transaction->commit();
}

// Succeeds without changing anything when no object has this id, as an UPDATE that matches no row
// is not an error.
Status LibraryFixture::hide_object(std::int64_t numeric_id) {
  return run(connection_, "UPDATE producer_objects SET hidden = 1 WHERE numeric_id = ?1", {}, {numeric_id});
}

// Marks the summary only, not the producer's objects. Add an object of the producer first, or
// there is no summary to mark.
Status LibraryFixture::hide_producer(const std::string& producer) {
  return run(connection_, "UPDATE producer_summaries SET hidden = 1 WHERE producer = ?1", {producer});
}

// The total is stored as given, not counted from the rows.
Status LibraryFixture::write_meta(std::int64_t total_objects, const std::string& generated_at) {
  return write_library_meta(connection_, generated_at, total_objects);
}

}  // namespace qb::catalog::testing
