/*
 * Fills a catalog with made-up objects that come out the same on every run. generated_object
 * builds one object from its index and the total, drawing words, file counts and sizes from a
 * generator seeded by that index. write_generated_library deletes the old catalog, opens a new
 * one, passes the objects one by one to the index writer, and finishes with the library meta and
 * the tag statistics. The first failing write ends the run with its error.
 */
#include "catalog/testing/generated_library.hpp"

#include <array>
#include <random>
#include <string>
#include <system_error>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/embedding/embedding_service.hpp"
#include "catalog/index/index_writer.hpp"
#include "catalog/index/tag_stats.hpp"
#include "catalog/store/library_meta_store.hpp"

namespace qb::catalog::testing {
namespace {

constexpr std::array<const char*, 24> kWords = {"dragon", "wyrm",   "orc",    "goblin", "knight",  "castle",
                                                "tower",  "forest", "ruins",  "wizard", "scenery", "tree",
                                                "rock",   "wall",   "bridge", "cart",   "horse",   "ship",
                                                "cannon", "altar",  "statue", "bust",   "mini",    "terrain"};

// Words may repeat, and a count of 0 gives an empty string. Each word takes one draw from
// `random`, so adding or reordering calls changes what is drawn after them.
std::string words(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random() % kWords.size()];
  }
  return text;
}

// One producer in ten holds many objects, as real libraries have a few large shops.
std::string producer_of(std::int64_t index, std::int64_t total) {
  // At least one, or a total below 8 would make the modulo below divide by zero. A total of 40
  // gives 5 producers, and index 7 lands in slot 2.
  const std::int64_t producers = std::max<std::int64_t>(1, total / 8);
  const std::int64_t slot = index % producers;
  return slot % 10 == 0 ? "Studio " + std::to_string(slot) : "Producer " + std::to_string(slot);
}

}  // namespace

FetchedObject generated_object(std::int64_t index, std::int64_t total) {
  // A generator of its own for each object, so an object does not depend on which others were
  // built before it.
  std::mt19937 random(static_cast<std::mt19937::result_type>(index * 7919 + 1));
  const std::string producer = producer_of(index, total);
  const std::int64_t numeric_id = 100'000 + index;
  FetchedObject object;
  object.object_id = std::to_string(numeric_id);
  object.producer_name = producer;
  // Months run from 01 to 09, which suits the fixed leading zero: index 10 gives 2024-02-01.
  object.library_added_at = "2024-0" + std::to_string(1 + index % 9) + "-01T10:00:00.000Z";
  object.created_at = "2023-06-01T10:00:00.000Z";
  const std::string pack = words(random, 2) + " pack";
  const int files = 1 + static_cast<int>(random() % 5);
  // `f` stays below 5, so the day in `updatedAt` runs from 10 to 14 and download ids of different
  // objects cannot meet: file 2 of index 3 gets 10000302.
  for (int f = 0; f < files; ++f) {
    object.downloadables.push_back(Json{{"objectId", object.object_id},
                                        {"producer", producer},
                                        {"pack", pack},
                                        {"fileName", words(random, 1) + "_" + std::to_string(f) + ".stl"},
                                        {"numericObjectId", numeric_id},
                                        {"size", 100'000 + static_cast<int>(random() % 20'000'000)},
                                        {"updatedAt", "2024-05-1" + std::to_string(f) + "T12:00:00.000Z"},
                                        {"kind", {{"type", "file"}}},
                                        {"download", {{"scheme", "file_id"}, {"id", numeric_id * 100 + f}}}});
  }
  Json tags = Json::array();
  for (int t = 0; t < 3; ++t) tags.push_back(kWords[random() % kWords.size()]);
  object.detail = Json{
      {"id", numeric_id},
      {"name", words(random, 3)},
      {"description", "A printable " + words(random, 6) + "."},
      {"tags", tags},
      {"images",
       Json::array(
           {{{"thumbnail", {{"url", "https://dl.myminifactory.com/" + object.object_id + "/thumb.jpg"}}}}})},
      {"designer", {{"name", producer}, {"username", "user" + std::to_string(index % 97)}}}};
  return object;
}

Status write_generated_library(const std::filesystem::path& sync_dir, std::int64_t total,
                               const std::filesystem::path& models_folder) {
  // Replaces: a second run on the same folder starts from an empty catalog.
  const auto file = catalog_file_path(sync_dir);
  // SQLite's side files go too, since a leftover write-ahead log belongs to the deleted database.
  // Removing a missing file sets no error, so a first run passes.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code error;
    std::filesystem::remove(file.string() + suffix, error);
    if (error) return fail(file.string() + suffix + ": " + error.message());
  }
  ReactiveLayer layer(make_change_channel().first);  // nobody listens: changes are dropped
  auto connection = open_catalog(sync_dir, layer);
  if (!connection) return fail(connection.error());

  EmbeddingService embedding(models_folder);
  // Without a model this holds no value and the run goes on: objects are written with no vector
  // and an empty synonym map.
  auto synonyms = ensure_embedding_model(embedding);
  LibraryIndexWriter writer(*connection, sync_dir, synonyms ? *synonyms : SynonymMap{});
  for (std::int64_t i = 0; i < total; ++i) {
    const FetchedObject object = generated_object(i, total);
    std::optional<std::vector<float>> vector;
    if (synonyms) vector = embed_object_for_index(embedding_view(object), embedding);
    if (auto written = writer.write(object, vector, total); !written) return written;
  }
  if (auto meta = write_library_meta(*connection, "2024-07-01T10:00:00.000Z", total); !meta) return meta;
  return rebuild_tag_stats(*connection);
}

}  // namespace qb::catalog::testing
