// read_library_index on a large catalog: N objects (QB_BENCH_OBJECTS, default 10,000) with a
// detail document each and ten file documents each, every file with an archive listing of
// QB_BENCH_LISTING entries (default 20). The catalog is built once under the system's temporary
// folder and reused by later runs of the same size. Reported: the whole command (read, parse,
// check) and the answer's text as the dispatcher writes it.
//
//   build/bin/qb_library_index_readback_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/store/library_meta_store.hpp"
#include "catalog/store/transaction.hpp"
#include "core/contract.hpp"
#include "core/json.hpp"
#include "shell/app_state.hpp"
#include "shell/commands/library_commands.hpp"
#include "shell/testing/test_app_state.hpp"

namespace {

using namespace qb;

// The fallback applies only when the variable is unset. `atoll` reads leading digits, so "500x"
// gives 500, while an empty or non-numeric value gives 0.
std::int64_t env_number(const char* name, std::int64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoll(value) : fallback;
}

// Read once at start-up and fixed for the run. Both numbers also go into the folder name, which
// keeps catalogs of different sizes apart.
const std::int64_t kObjects = env_number("QB_BENCH_OBJECTS", 10000);
const std::int64_t kListing = env_number("QB_BENCH_LISTING", 20);
constexpr std::int64_t kFilesPerObject = 10;

// A fixture step that fails ends the whole process, because no benchmark here means anything
// without a complete catalog.
void check(const Status& status) {
  if (!status) {
    std::cerr << "fixture: " << status.error() << '\n';
    std::exit(1);
  }
}

void build_catalog(const std::filesystem::path& folder) {
  // Only the sending end is kept; the receiver dies with the temporary pair. The layer is declared
  // before the connection and so is destroyed after it.
  catalog::ReactiveLayer layer(catalog::make_change_channel().first);
  auto connection = catalog::open_catalog(folder, layer);
  if (!connection) check(fail(connection.error()));
  // Skips waiting for the disk, which is acceptable for data that can be generated again. It has
  // to precede the transaction, as SQLite doesn't let this setting change inside one.
  check(connection->execute("PRAGMA synchronous = OFF"));
  // One transaction spans every row, 110,000 inserts at the default size, which avoids the cost of
  // a commit per insert.
  auto transaction = catalog::Transaction::begin(*connection);
  if (!transaction) check(fail(transaction.error()));
  auto insert_file = connection->prepare(
      "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  auto insert_object = connection->prepare("INSERT INTO objects (object_id, payload) VALUES (?1, ?2)");
  if (!insert_file) check(fail(insert_file.error()));
  if (!insert_object) check(fail(insert_object.error()));

  // Built once and copied into each file's payload, so every file has the same listing, and
  // `kListing` sets how large the documents are to read and parse.
  Json listing = Json::array();
  for (std::int64_t entry = 0; entry < kListing; ++entry) {
    listing.push_back({{"path", "models/part_" + std::to_string(entry) + ".stl"}, {"size", 100000 + entry}});
  }
  for (std::int64_t id = 1; id <= kObjects; ++id) {
    const std::string object_id = std::to_string(id);
    // Names wrap around: object 1000 belongs to "Producer 0", and at 10,000 objects each of the
    // 1,000 producers has ten.
    const std::string producer = "Producer " + std::to_string(id % 1000);
    const std::string pack = "Pack " + std::to_string(id % 97);
    const Json detail = {
        {"id", id},
        {"name", "Dragon " + object_id},
        {"description", "A printable dragon for tabletop games, number " + object_id + "."},
        {"images",
         Json::array(
             {{{"url", "https://images.example/" + object_id + ".jpg"}, {"width", 640}, {"height", 480}}})},
        {"tags", Json::array({"dragon", "fantasy", "miniature"})}};
    // A statement that has run must be reset before it takes new values, since SQLite refuses to
    // bind to one that is still in use.
    insert_object->reset();
    check(insert_object->bind(1, object_id));
    check(insert_object->bind(2, to_compact(detail)));
    check(insert_object->run());
    for (std::int64_t file = 0; file < kFilesPerObject; ++file) {
      const std::string file_name = "file_" + std::to_string(file) + ".zip";
      // The download id stays unique while there are fewer than 100 files per object: object 7,
      // file 3 gives 703.
      const Json payload = {
          {"download", {{"id", id * 100 + file}, {"scheme", "archive_id"}}},
          {"fileName", file_name},
          {"kind", {{"contents", {{"files", listing}, {"type", "available"}}}, {"type", "archive"}}},
          {"numericObjectId", id},
          {"objectId", object_id},
          {"pack", pack},
          {"producer", producer},
          {"size", 1000000 + id},
          {"updatedAt", "2024-07-01T00:00:00Z"},
      };
      insert_file->reset();
      check(insert_file->bind(1, object_id));
      check(insert_file->bind(2, producer));
      check(insert_file->bind(3, pack));
      check(insert_file->bind(4, file_name));
      check(insert_file->bind(5, id));
      check(insert_file->bind(6, to_compact(payload)));
      check(insert_file->run());
    }
  }
  // Written within the same transaction, so the library's metadata and the rows it counts become
  // visible together.
  check(catalog::write_library_meta(*connection, "2024-07-01T00:00:00.000Z", kObjects));
  check(transaction->commit());
}

// The order of the members matters: `state` is created from `runtime`, so `runtime` must be
// declared before it.
struct Library {
  std::filesystem::path folder;
  Runtime runtime{1};
  std::shared_ptr<shell::AppState> state = shell::testing::make_test_app_state(runtime);
};

// Set up on the first call and deliberately kept until the process ends, so no destructor runs
// during static teardown.
Library& library() {
  static Library* instance = [] {
    auto* lib = new Library;
    lib->folder = std::filesystem::temp_directory_path() /
                  ("qb-bench-index-" + std::to_string(kObjects) + "-" + std::to_string(kListing));
    // The database file alone decides about reuse. A change to `build_catalog` therefore takes
    // effect only after the old folder is deleted. Without the file, leftovers are cleared before
    // building.
    if (!std::filesystem::exists(lib->folder / ".qb" / "library.db")) {
      std::cerr << "building the catalog in " << lib->folder << " ...\n";
      std::filesystem::remove_all(lib->folder);
      build_catalog(lib->folder);
    }
    const std::string folder = lib->folder.string();
    // Replaces the state's folder authorization with one that ignores its argument and returns
    // this folder. It captures its own copy of the path.
    lib->state->authorize_sync_dir = [folder](std::string_view) -> Result<std::string> { return folder; };
    return lib;
  }();
  return *instance;
}

void BM_ReadLibraryIndex(benchmark::State& state) {
  // Fetched before the loop, so building the catalog isn't part of the timing.
  auto& lib = library();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // There are two layers to unwrap: the outer one says whether the command succeeded, the inner
    // one whether there is an index at all.
    auto index = shell::read_library_index(*lib.state, lib.folder.string());
    if (!index || !*index) state.SkipWithError("no index");
    // Serializing sits inside the loop on purpose, as the time to write the answer belongs to the
    // measure.
    const std::string answer = write_result(**index);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["answer_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadLibraryIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
