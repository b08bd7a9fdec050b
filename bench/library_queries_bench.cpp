// The library commands on a large catalog: N objects (QB_BENCH_OBJECTS, default 10,000) with ten
// files each, N/10 producers of which one holds N/5 objects, 5·N distinct tags (50,000 at the
// default size), about a third of the files on disk, and file documents with an archive listing
// of QB_BENCH_LISTING entries (default 20). The catalog is built once under the system's temporary
// folder and reused by later runs of the same size.
//
//   build/bin/qb_library_queries_bench [--benchmark_filter=...]
//
// A measure with a speed goal at this size carries it as the counter `goal_ms`, with the goal and
// the measure it belongs to in the label, so each line reads against its goal.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/index/producer_summaries.hpp"
#include "catalog/queries/producer_list_query.hpp"
#include "catalog/store/library_meta_store.hpp"
#include "catalog/store/transaction.hpp"
#include "core/json.hpp"
#include "shell/app_state.hpp"
#include "shell/commands/library_commands.hpp"
#include "shell/testing/test_app_state.hpp"

namespace {

using namespace qb;

// Unset gives the fallback. Anything else goes through `atoll`, so text without leading digits
// counts as 0.
std::int64_t env_number(const char* name, std::int64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoll(value) : fallback;
}

// The constants below are computed from this one at start-up, in the order they are written, so it
// has to stay above them.
const std::int64_t kObjects = env_number("QB_BENCH_OBJECTS", 10000);
const std::int64_t kListing = env_number("QB_BENCH_LISTING", 20);
constexpr std::int64_t kFilesPerObject = 10;
// The library needs at least 20 objects. With 10 to 19 there is one producer, and the modulo by
// `kProducers - 1` in `build_catalog` would divide by zero.
const std::int64_t kProducers = kObjects / 10;
const std::int64_t kBigProducerObjects = kObjects / 5;
// Matches the five rare tags that each object gets in `build_catalog`; the two numbers have to
// change together.
const std::int64_t kDistinctTags = kObjects * 5;

std::string producer_name(std::int64_t index) { return "Producer " + std::to_string(index); }
// Index 0 is the producer to which `build_catalog` gives the first `kBigProducerObjects` ids.
const std::string kBigProducer = producer_name(0);

// Object names draw from a small vocabulary so a word matches a realistic share of the library.
const char* const kWords[] = {"dragon", "knight", "orc",  "tower", "ruin",   "wizard", "goblin", "castle",
                              "tree",   "wolf",   "ship", "golem", "temple", "bridge", "elf",    "troll"};

// Ends the process with the error text, so a broken fixture can't yield timings.
void check(const qb::Status& status) {
  if (!status) {
    std::cerr << "fixture: " << status.error() << '\n';
    std::exit(1);
  }
}

// Fills the tables with plain SQL, so the rows that depend on each other, such as tags and search
// text, must be kept in agreement here by hand.
void build_catalog(const std::filesystem::path& folder) {
  catalog::ReactiveLayer layer(catalog::make_change_channel().first);
  auto connection = catalog::open_catalog(folder, layer);
  if (!connection) check(qb::fail(connection.error()));
  // No waiting for the disk while building. SQLite rejects this change inside a transaction, hence
  // its place before `begin`.
  check(connection->execute("PRAGMA synchronous = OFF"));
  auto transaction = catalog::Transaction::begin(*connection);
  if (!transaction) check(qb::fail(transaction.error()));

  // Each statement is prepared once and reused for all rows, so its SQL is parsed a single time.
  auto insert_file = connection->prepare(
      "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  auto insert_synced = connection->prepare(
      "INSERT INTO synced_files (object_id, producer, file_name, path, size) VALUES (?1, ?2, ?3, ?4, ?5)");
  // ?7 appears twice, so one bound date serves as both the added and the updated time.
  auto insert_object = connection->prepare(
      "INSERT INTO producer_objects (numeric_id, producer, object_name, pack, thumbnail_url, description, "
      "library_added_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
  // The popular tags are drawn at random and can repeat within one object; IGNORE lets such a
  // repeat pass instead of ending the build.
  auto insert_tag = connection->prepare(
      "INSERT OR IGNORE INTO object_tags (numeric_id, normalized_tag, display_name) VALUES (?1, ?2, ?3)");
  // The row id is the object's numeric id, the same number that `producer_objects` and
  // `object_tags` hold, so a text match can be tied to them directly.
  auto insert_text = connection->prepare(
      "INSERT INTO search_index (rowid, object_id, producer, object_name, pack, tags_text, description, "
      "synonyms) VALUES (?7, ?1, ?2, ?3, ?4, ?5, ?6, '')");
  // All five are checked before the first insert, as the loop below uses them without looking
  // again.
  for (auto* statement : {&insert_file, &insert_synced, &insert_object, &insert_tag, &insert_text}) {
    if (!*statement) check(qb::fail(statement->error()));
  }

  // A fixed seed makes each build of a given size identical. Sizes, synced files and popular tags
  // share this one sequence, so an added or removed draw changes everything generated after it.
  std::mt19937_64 random(42);
  Json listing = Json::array();
  for (std::int64_t entry = 0; entry < kListing; ++entry) {
    listing.push_back({{"path", "models/part_" + std::to_string(entry) + ".stl"}, {"size", 100000 + entry}});
  }
  for (std::int64_t id = 1; id <= kObjects; ++id) {
    // The first producer holds a fifth of the library; the others share the rest evenly.
    const std::int64_t producer_index = id <= kBigProducerObjects ? 0 : 1 + id % (kProducers - 1);
    // At 10,000 objects, ids 1 to 2000 go to producer 0. Later ids land on 1 to 999 and never on
    // 0: id 2001 gives 1 + 2001 % 999 = 4. The others thus hold about eight objects each.
    const std::string producer = producer_name(producer_index);
    const std::string object_id = std::to_string(id);
    // The first word changes with each id and the second every 16 ids, so pairs repeat after 256:
    // id 53 becomes "wizard tower 53". The number at the end keeps names distinct.
    const std::string name = std::string(kWords[id % 16]) + " " + kWords[(id / 16) % 16] + " " + object_id;
    const std::string pack = "Pack " + std::to_string(id % 97);
    char added[32];
    // Days stop at 28, so each date exists in every month: id 13 gives 2024-02-14. The text takes
    // 20 characters and fits the buffer.
    std::snprintf(added, sizeof added, "2024-%02d-%02dT00:00:00Z", static_cast<int>(1 + id % 12),
                  static_cast<int>(1 + id % 28));

    for (std::int64_t file = 0; file < kFilesPerObject; ++file) {
      const std::string file_name = "file_" + std::to_string(file) + ".zip";
      // Between 1,000,000 and 50,999,999. The payload and the synced row below use this same
      // value, so both report one size for a file.
      const std::int64_t size = 1000000 + static_cast<std::int64_t>(random() % 50000000);
      Json payload = {
          {"download", {{"id", id * 100 + file}, {"scheme", "archive_id"}}},
          {"fileName", file_name},
          {"kind", {{"contents", {{"files", listing}, {"type", "available"}}}, {"type", "archive"}}},
          {"numericObjectId", id},
          {"objectId", object_id},
          {"pack", pack},
          {"producer", producer},
          {"size", size},
          {"updatedAt", std::string(added)},
      };
      insert_file->reset();
      check(insert_file->bind(1, object_id));
      check(insert_file->bind(2, producer));
      check(insert_file->bind(3, pack));
      check(insert_file->bind(4, file_name));
      check(insert_file->bind(5, id));
      check(insert_file->bind(6, to_compact(payload)));
      check(insert_file->run());
      // Only the database row is made. Nothing is created at that path, so a command that looked
      // for the file on disk wouldn't find it.
      if (random() % 3 == 0) {
        insert_synced->reset();
        check(insert_synced->bind(1, object_id));
        check(insert_synced->bind(2, producer));
        check(insert_synced->bind(3, file_name));
        check(insert_synced->bind(4, (folder / producer / pack / file_name).string()));
        check(insert_synced->bind(5, size));
        check(insert_synced->run());
      }
    }

    insert_object->reset();
    check(insert_object->bind(1, id));
    check(insert_object->bind(2, producer));
    check(insert_object->bind(3, name));
    check(insert_object->bind(4, pack));
    check(insert_object->bind(5, "https://images.example/" + object_id + ".jpg"));
    check(insert_object->bind(6, "A printable " + name + " for tabletop games."));
    check(insert_object->bind(7, std::string(added)));
    check(insert_object->run());

    // Three popular tags and five of the long tail, which together give 5·N distinct tags.
    std::string tags_text;
    // Writes the tag row and also collects the key for the search text. A repeated popular tag is
    // ignored in the table but still appears twice in `tags_text`.
    auto add_tag = [&](const std::string& key) {
      insert_tag->reset();
      check(insert_tag->bind(1, id));
      check(insert_tag->bind(2, key));
      check(insert_tag->bind(3, key));
      check(insert_tag->run());
      tags_text += key + " ";
    };
    // Three draws from 200 names put each popular tag on about 150 of 10,000 objects.
    for (int popular = 0; popular < 3; ++popular) add_tag("popular" + std::to_string(random() % 200));
    // The ranges of five don't overlap: id 1 gets tag5 to tag9, and the last id wraps round to
    // tag0 to tag4. Each rare tag therefore belongs to exactly one object.
    for (std::int64_t rare = 0; rare < 5; ++rare)
      add_tag("tag" + std::to_string((id * 5 + rare) % kDistinctTags));

    // Has to follow the `add_tag` calls, because they fill `tags_text`.
    insert_text->reset();
    check(insert_text->bind(1, object_id));
    check(insert_text->bind(2, producer));
    check(insert_text->bind(3, name));
    check(insert_text->bind(4, pack));
    check(insert_text->bind(5, tags_text));
    check(insert_text->bind(6, "A printable " + name + " for tabletop games."));
    check(insert_text->bind(7, id));
    check(insert_text->run());
  }
  // Runs after all rows are in, since a summary made earlier would miss the objects added later.
  // It uses the same connection and therefore sees the rows that aren't committed yet.
  for (std::int64_t producer = 0; producer < kProducers; ++producer) {
    check(catalog::rebuild_producer_summary(*connection, producer_name(producer)));
  }
  // Goes in before the commit, so the metadata appears together with the rows it describes.
  check(catalog::write_library_meta(*connection, "2024-07-01T00:00:00.000Z", kObjects));
  check(transaction->commit());
}

// `runtime` comes before `state` because the state is created from it and members are initialized
// in the order of declaration.
struct Library {
  std::filesystem::path folder;
  Runtime runtime{1};
  std::shared_ptr<shell::AppState> state = shell::testing::make_test_app_state(runtime);
};

// The first benchmark to call this pays for the setup, before its timed loop. The object is never
// deleted, which avoids any question of teardown order at exit.
Library& library() {
  static Library* instance = [] {
    auto* lib = new Library;
    // Both sizes are in the name, for example qb-bench-library-10000-20, so runs with other
    // settings don't share a catalog.
    lib->folder = std::filesystem::temp_directory_path() /
                  ("qb-bench-library-" + std::to_string(kObjects) + "-" + std::to_string(kListing));
    // An existing database file is taken as it is. After a change to the generated rows, delete
    // the folder by hand, or the old data will be measured.
    if (!std::filesystem::exists(lib->folder / ".qb" / "library.db")) {
      std::cerr << "building the catalog in " << lib->folder << " ...\n";
      std::filesystem::remove_all(lib->folder);
      build_catalog(lib->folder);
    }
    {
      // A writing open first, as a refresh would do: a catalog left by an older build gets the
      // tables and indexes this build keeps.
      catalog::ReactiveLayer layer(catalog::make_change_channel().first);
      // The enclosing block closes this connection before anything is measured, and its layer
      // outlives it.
      auto writer = catalog::open_catalog(lib->folder, layer);
      if (!writer) check(qb::fail(writer.error()));
    }
    const std::string folder = lib->folder.string();
    // Accepts whatever folder a command asks for and answers with this one, so the commands run
    // against the generated catalog.
    lib->state->authorize_sync_dir = [folder](std::string_view) -> Result<std::string> { return folder; };
    // The receiving end is dropped on this line, so nothing in the benchmark listens for changes.
    lib->state->reactive = std::make_shared<catalog::ReactiveLayer>(catalog::make_change_channel().first);
    return lib;
  }();
  return *instance;
}

// Sets the goal of a measure that has one at this library size (none: no goal at this size).
void set_goal(benchmark::State& state, std::optional<double> goal_ms, const std::string& measure) {
  // Without a goal the line gets neither counter nor label, so it isn't read against a limit meant
  // for another size.
  if (!goal_ms) return;
  state.counters["goal_ms"] = *goal_ms;
  char goal[32];
  // %g drops needless zeros. The finished label reads, for example, "goal <= 150 ms:
  // filtered_producers unfiltered, 100k objects, L20".
  std::snprintf(goal, sizeof goal, "goal <= %g ms: ", *goal_ms);
  state.SetLabel(goal + measure + ", " + std::to_string(kObjects / 1000) + "k objects, L" +
                 std::to_string(kListing));
}

// Goals hold for these two sizes exactly and aren't scaled, so 20,000 objects gives none.
std::optional<double> goal_at(std::optional<double> at_10k, std::optional<double> at_100k) {
  if (kObjects == 10000) return at_10k;
  if (kObjects == 100000) return at_100k;
  return std::nullopt;
}

// An empty search together with no tags is what the benchmarks below call unfiltered. The order
// stays the same for all of them.
catalog::FilterRequest filter(std::string search, std::vector<std::string> tags = {}) {
  return catalog::FilterRequest{std::move(search), std::move(tags), std::string("recently-added"),
                                std::nullopt};
}

void BM_FilteredProducersUnfiltered(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto result = shell::filtered_producers(*lib.state, lib.folder.string(), filter(""));
    // An empty answer counts as an error too, as it would make a wrong folder or catalog look
    // fast.
    if (!result || result->empty()) state.SkipWithError("no producers");
    benchmark::DoNotOptimize(result);
  }
  set_goal(state, goal_at(std::nullopt, 150), "filtered_producers unfiltered");
}
BENCHMARK(BM_FilteredProducersUnfiltered)->Unit(benchmark::kMillisecond);

void BM_FilteredProducersSearch(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    // The second word is left unfinished, like a search in the middle of typing. Names such as
    // "wizard tower 53" are its targets, so `kWords` has to keep both words.
    auto result = shell::filtered_producers(*lib.state, lib.folder.string(), filter("wizard tow"));
    if (!result || result->empty()) state.SkipWithError("no producers");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FilteredProducersSearch)->Unit(benchmark::kMillisecond);

// The filtered form with a given number of candidates, spread over the whole library.
void BM_FilteredProducersCandidates(benchmark::State& state) {
  auto& lib = library();
  // Calls the query on its own read-only connection, so the time excludes the command around it
  // and the search that would normally supply the candidates.
  auto connection = catalog::open_catalog_read_only(lib.folder);
  std::vector<std::int64_t> candidates;
  const std::int64_t count = state.range(0);
  // Multiplying before dividing spreads the ids evenly: 500 of 10,000 gives 1, 21, 41 and so on up
  // to 9981. With more candidates than objects, ids repeat.
  for (std::int64_t i = 0; i < count; ++i) candidates.push_back(1 + i * kObjects / count);
  for (auto _ : state) {
    auto result = catalog::query_matching_producers(**connection, candidates, false, std::nullopt);
    if (!result || result->empty()) state.SkipWithError(result ? "no producers" : result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  // The 500-candidate run has no goal. At 10,000 objects the goal of 35 ms holds only for listings
  // of 20 entries; at 100,000 objects it is 200 ms for any listing.
  if (count == 10000) {
    set_goal(state, goal_at(kListing == 20 ? std::optional<double>(35) : std::nullopt, 200),
             "filtered_producers with 10,000 candidates");
  }
}
BENCHMARK(BM_FilteredProducersCandidates)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FilteredTags(benchmark::State& state) {
  auto& lib = library();
  // Argument 0 selects the unfiltered form, and 1 combines a search with a tag. The request is
  // built once, outside the timing.
  const catalog::FilterRequest request =
      state.range(0) == 0 ? filter("") : filter("wizard tow", {"popular7"});
  for (auto _ : state) {
    auto result = shell::filtered_tags(*lib.state, lib.folder.string(), request);
    if (!result || result->empty()) state.SkipWithError("no tags");
    benchmark::DoNotOptimize(result);
  }
  // Only the unfiltered form at 100,000 objects has a goal.
  if (state.range(0) == 0) set_goal(state, goal_at(std::nullopt, 200), "filtered_tags unfiltered");
}
BENCHMARK(BM_FilteredTags)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProducerDetailOfTheBigProducer(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto result = shell::producer_detail(*lib.state, lib.folder.string(), kBigProducer, std::nullopt,
                                         filter(""), catalog::SyncFilter::all);
    // The exact count is compared, 2,000 at the default size, so an answer that is cut short can't
    // pass as a faster one.
    if (!result || static_cast<std::int64_t>(result->size()) != kBigProducerObjects) {
      state.SkipWithError(result ? "wrong object count" : result.error().c_str());
    }
    benchmark::DoNotOptimize(result);
  }
  // The goal grows in step with the library: ten times the objects, ten times the time.
  set_goal(state, goal_at(150, 1500),
           "producer_detail, " + std::to_string(kBigProducerObjects) + "-object producer");
}
BENCHMARK(BM_ProducerDetailOfTheBigProducer)->Unit(benchmark::kMillisecond);

// A pasted text of 65,000 words: only its first words reach the full-text search.
void BM_FilteredProducersHugeSearchText(benchmark::State& state) {
  auto& lib = library();
  std::string text;
  // The text is put together before the loop, cycling through the 16 words.
  for (int word = 0; word < 65000; ++word) {
    text += kWords[word % 16];
    text += ' ';
  }
  for (auto _ : state) {
    // `filter` takes its text by value, so each pass also copies the long string, and that copy is
    // part of the measured time.
    auto result = shell::filtered_producers(*lib.state, lib.folder.string(), filter(text));
    // An empty list is accepted here, unlike in the other searches; only a failed command is an
    // error.
    if (!result) state.SkipWithError("the search failed");
    benchmark::DoNotOptimize(result);
  }
  // Passed directly instead of through `goal_at`, so the limit of 100 ms applies at every library
  // size.
  set_goal(state, 100.0, "filtered_producers with a search text of 65,000 words");
}
BENCHMARK(BM_FilteredProducersHugeSearchText)->Unit(benchmark::kMillisecond);

// Carries no goal, so its time is reported without a limit to compare it with.
void BM_LibraryStats(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto result = shell::library_stats(*lib.state, lib.folder.string());
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LibraryStats)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines `main`, so it must stand outside the unnamed namespace. The benchmarks above have
// registered themselves by the time it runs.
BENCHMARK_MAIN();
