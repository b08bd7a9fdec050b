// The index phase of a refresh and the search candidates of a large library.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_BENCH=ON
//   cmake --build build-rel --target qb_catalog_index_bench
//   build-rel/bin/qb_catalog_index_bench --benchmark_filter=BM_IndexPhase
//
// BM_IndexPhase's `Time` is the write of the whole library (goal: 10 s) and `big_last_over_first`
// how much slower the big producer's last objects are written than its first (goal: 1.3); see
// bench/README.md for the whole table.
//
// Object documents are generated one at a time, outside the measured time; embeddings are
// precomputed random unit vectors, so neither the network nor the model is part of the figures.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog_database.hpp"
#include "catalog/index/index_writer.hpp"
#include "catalog/index/object_removal.hpp"
#include "catalog/index/tag_stats.hpp"
#include "catalog/search/search_candidates.hpp"
#include "catalog/store/library_meta_store.hpp"

namespace qb::catalog {
namespace {

constexpr int kObjects = 10'000;
constexpr int kBigProducerObjects = 2'000;
constexpr int kOtherProducers = 999;

const std::vector<std::string> kWords = {
    "dragon",  "orc",    "elf",     "knight", "tank",     "wyvern", "goblin", "castle", "tower",  "ruins",
    "forest",  "wizard", "warrior", "mech",   "trooper",  "beast",  "troll",  "ship",   "bust",   "terrain",
    "scatter", "base",   "hero",    "undead", "skeleton", "dwarf",  "giant",  "rogue",  "ranger", "paladin"};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<float> random_unit_vector(std::mt19937& random) {
  std::normal_distribution<float> normal;
  std::vector<float> v(384);
  float norm = 0;
  for (float& x : v) {
    x = normal(random);
    norm += x * x;
  }
  for (float& x : v) x /= std::sqrt(norm);
  return v;
}

// Everyday words that descriptions are mostly made of: a vocabulary of a few thousand.
std::string filler_words(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    const auto word = static_cast<unsigned>(random() % 3000);
    text += static_cast<char>('a' + word % 26);
    text += static_cast<char>('a' + (word / 26) % 26);
    text += static_cast<char>('a' + word / 676);
    text += "en";
  }
  return text;
}

std::string words(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random() % kWords.size()];
  }
  return text;
}

// An archive listing of 50 to 500 entries, as the service's file lists give them.
Json archive_contents(std::mt19937& random) {
  Json files = Json::array();
  const int entries = 50 + static_cast<int>(random() % 451);
  for (int i = 0; i < entries; ++i) {
    files.push_back({{"path", "Models/" + kWords[random() % kWords.size()] + "/part_" + std::to_string(i) +
                                  "_supported.stl"},
                     {"size", 10'000 + static_cast<int>(random() % 5'000'000)}});
  }
  return {{"type", "archive"}, {"contents", {{"status", "available"}, {"files", files}}}};
}

// Object `index` of the library; objects of the big producer are spread over the fetch order.
FetchedObject library_object(int index, std::mt19937& random, bool rich_payloads) {
  const bool big = index % (kObjects / kBigProducerObjects) == 0;
  const std::string producer = big ? "Big Producer" : "Producer " + std::to_string(index % kOtherProducers);
  const std::int64_t numeric_id = 100'000 + index;
  FetchedObject object;
  object.object_id = std::to_string(numeric_id);
  object.producer_name = producer;
  object.library_added_at = "2024-0" + std::to_string(1 + index % 9) + "-01T00:00:00Z";
  object.created_at = "2023-01-01T00:00:00Z";
  const std::string pack = words(random, 2);
  const int files = 1 + static_cast<int>(random() % 19);  // 10 on average
  for (int f = 0; f < files; ++f) {
    const bool archive = rich_payloads && random() % 10 < 3;
    object.downloadables.push_back(
        Json{{"objectId", object.object_id},
             {"producer", producer},
             {"pack", pack},
             {"fileName", "file_" + std::to_string(f) + (archive ? ".zip" : ".stl")},
             {"numericObjectId", numeric_id},
             {"size", 1'000'000 + static_cast<int>(random() % 90'000'000)},
             {"updatedAt", "2024-05-" + std::to_string(10 + f) + "T12:00:00Z"},
             {"kind", archive ? archive_contents(random) : Json{{"type", "file"}}},
             {"download", {{"scheme", "file_id"}, {"id", numeric_id * 100 + f}}}});
  }
  Json tags = Json::array();
  for (int t = 0; t < 5; ++t) tags.push_back(kWords[random() % kWords.size()]);
  object.detail = Json{
      {"id", numeric_id},
      {"name", words(random, 3)},
      {"description", filler_words(random, 78) + ' ' + words(random, 2)},
      {"tags", tags},
      {"images",
       Json::array({{{"thumbnail", {{"url", "https://cdn.example/" + object.object_id + "/thumb.jpg"}}}}})},
      {"designer", {{"name", producer}, {"username", "user"}}}};
  return object;
}

// CPU time of the whole process: a copy of the log that runs beside a measured part counts.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double percentile_50(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

CatalogConnection open_or_die(const std::filesystem::path& folder, const ReactiveLayer& layer) {
  auto connection = open_catalog(folder, layer);
  if (!connection) {
    fprintf(stderr, "open_catalog: %s\n", connection.error().c_str());
    std::abort();
  }
  return std::move(*connection);
}

// Writes the whole library with the refresh's sequence of steps: every object, the meta row, the
// removal sweep and the tag statistics.
void BM_IndexPhase(benchmark::State& state) {
  for (auto _ : state) {
    TempFolder folder;
    auto [sender, receiver] = make_change_channel();
    ReactiveLayer layer(sender);
    { auto drop = std::move(receiver); }  // nobody listens: batches are dropped
    // Both are dropped inside the measured time: the writer's last copy of the log and the
    // connection's closing checkpoint are part of writing the library.
    std::optional<CatalogConnection> connection(open_or_die(folder.path(), layer));
    std::optional<LibraryIndexWriter> writer;
    writer.emplace(*connection, folder.path(), SynonymMap{{{"dragon", "wyrm"}, {"orc", "goblin"}}});
    // As the refresh writes: objects in groups while fetched objects are waiting.
    if (std::getenv("QB_BENCH_COMMIT_EACH") == nullptr) writer->group_commits();

    std::mt19937 random(7);
    std::vector<double> big_producer_ms;
    std::vector<double> all_ms;
    std::vector<double> others_early_ms;
    std::vector<double> others_late_ms;
    std::set<std::string> listed;
    double total_seconds = 0;
    double cpu_seconds = 0;
    std::int64_t downloadables = 0;
    for (int i = 0; i < kObjects; ++i) {
      const FetchedObject object = library_object(i, random, true);
      const auto embedding = random_unit_vector(random);
      downloadables += static_cast<std::int64_t>(object.downloadables.size());
      listed.insert(object.object_id);
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = process_cpu_seconds();
      auto ok = writer->write(object, embedding, kObjects);
      cpu_seconds += process_cpu_seconds() - cpu_start;
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (!ok) {
        state.SkipWithError(ok.error().c_str());
        return;
      }
      total_seconds += took.count();
      all_ms.push_back(took.count() * 1000);
      if (object.producer_name == "Big Producer") {
        big_producer_ms.push_back(took.count() * 1000);
      } else if (i < 500) {
        others_early_ms.push_back(took.count() * 1000);
      } else if (i >= kObjects - 500) {
        others_late_ms.push_back(took.count() * 1000);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    if (!writer->commit()) {
      state.SkipWithError("committing the last group failed");
      return;
    }
    auto now = catalog_now(*connection);
    if (!now || !write_library_meta(*connection, *now, kObjects) ||
        !delete_removed_objects(*connection, listed) || !rebuild_tag_stats(*connection)) {
      state.SkipWithError("finishing the index phase failed");
      return;
    }
    std::error_code no_log;
    const auto log_bytes =
        std::filesystem::file_size(catalog_file_path(folder.path()).string() + "-wal", no_log);
    writer.reset();
    connection.reset();
    const double finish_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total_seconds += finish_seconds;
    cpu_seconds += process_cpu_seconds() - cpu_start;
    state.SetIterationTime(total_seconds);

    const std::vector<double> first(big_producer_ms.begin(), big_producer_ms.begin() + 100);
    const std::vector<double> last(big_producer_ms.end() - 100, big_producer_ms.end());
    state.counters["objects"] = kObjects;
    state.counters["all_p50_ms"] = percentile_50(all_ms);
    state.counters["others_p50_first500_ms"] = percentile_50(others_early_ms);
    state.counters["others_p50_last500_ms"] = percentile_50(others_late_ms);
    std::sort(all_ms.begin(), all_ms.end());
    state.counters["all_p99_ms"] = all_ms[all_ms.size() * 99 / 100];
    state.counters["all_max_ms"] = all_ms.back();
    double above_10ms = 0;
    for (double ms : all_ms)
      if (ms > 10) above_10ms += ms;
    // Mostly the groups' commits, and those that let the write-ahead log start over.
    state.counters["time_in_writes_over_10ms_s"] = above_10ms / 1000;
    state.counters["downloadables"] = static_cast<double>(downloadables);
    // The last group's commit, the steps after the objects and the last copy of the log.
    state.counters["finish_s"] = finish_seconds;
    // CPU time of the measured parts: on a loaded machine `Time` grows with the load and this less.
    state.counters["write_cpu_s"] = cpu_seconds;
    // The write-ahead log's size at the end, which the copies beside the writer keep bounded.
    state.counters["log_MiB"] = no_log ? 0 : static_cast<double>(log_bytes) / (1024.0 * 1024.0);
    state.counters["db_MiB"] =
        static_cast<double>(std::filesystem::file_size(catalog_file_path(folder.path()))) / (1024.0 * 1024.0);
    state.counters["big_p50_first100_ms"] = percentile_50(first);
    state.counters["big_p50_last100_ms"] = percentile_50(last);
    state.counters["big_last_over_first"] = percentile_50(last) / percentile_50(first);
    // The two goals of the write, read against `Time` (seconds) and `big_last_over_first`.
    state.counters["goal_s"] = 10;
    state.counters["goal_ratio"] = 1.3;
    state.SetLabel("goal <= 10 s and late/early p50 <= 1.3: index write of " + std::to_string(kObjects) +
                   " objects / " + std::to_string(downloadables) + " files");
  }
}
BENCHMARK(BM_IndexPhase)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A library of 10,000 objects with vectors, written once for all search benchmarks.
struct SearchLibrary {
  TempFolder folder;
  std::pair<ChangeSender, ChangeReceiver> channel = make_change_channel();
  ReactiveLayer layer{channel.first};
  std::optional<CatalogConnection> connection;
  std::vector<float> query_vector;

  SearchLibrary() {
    { auto drop = std::move(channel.second); }
    connection.emplace(open_or_die(folder.path(), layer));
    (void)connection->execute("PRAGMA synchronous = OFF");
    LibraryIndexWriter writer(*connection, folder.path(), SynonymMap{});
    std::mt19937 random(11);
    for (int i = 0; i < kObjects; ++i) {
      if (!writer.write(library_object(i, random, false), random_unit_vector(random), kObjects)) std::abort();
    }
    query_vector = random_unit_vector(random);
  }
};

SearchLibrary& search_library() {
  static SearchLibrary library;
  return library;
}

// Candidates for one search text, full text and vector query; the query vector is at hand.
void BM_SearchCandidates(benchmark::State& state, std::string text, std::vector<std::string> tags) {
  SearchLibrary& library = search_library();
  const TextEmbedder embed = [&](std::string_view) -> Result<std::vector<float>> {
    return library.query_vector;
  };
  FilterRequest filter;
  filter.search = std::move(text);
  filter.tags = std::move(tags);
  std::size_t count = 0;
  for (auto _ : state) {
    auto ids = resolve_candidate_ids(*library.connection, embed, filter);
    if (!ids || !*ids) {
      state.SkipWithError("no candidates");
      return;
    }
    count = (*ids)->size();
    benchmark::DoNotOptimize(ids);
  }
  state.counters["candidates"] = static_cast<double>(count);
}
BENCHMARK_CAPTURE(BM_SearchCandidates, one_word, std::string("dragon"), std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCandidates, prefix, std::string("wi"), std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCandidates, two_words, std::string("red dragon"), std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCandidates, refused_then_quoted, std::string("t-rex dragon's"),
                  std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCandidates, with_tags, std::string("dragon"),
                  std::vector<std::string>{"orcs", "tank"})
    ->Unit(benchmark::kMillisecond);

void BM_TagFacetsOfAllObjects(benchmark::State& state) {
  SearchLibrary& library = search_library();
  auto ids = visible_object_ids(*library.connection, true);
  if (!ids) {
    state.SkipWithError(ids.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tag_facets(*library.connection, *ids));
}
BENCHMARK(BM_TagFacetsOfAllObjects)->Unit(benchmark::kMillisecond);

// The two halves of a search on their own.
void BM_FullTextOnly(benchmark::State& state) {
  SearchLibrary& library = search_library();
  for (auto _ : state) benchmark::DoNotOptimize(fts_candidates(*library.connection, "dragon"));
}
BENCHMARK(BM_FullTextOnly)->Unit(benchmark::kMillisecond);

void BM_VectorQueryOnly(benchmark::State& state) {
  SearchLibrary& library = search_library();
  for (auto _ : state) {
    benchmark::DoNotOptimize(nearest_objects(*library.connection, library.query_vector, 10, 1.0));
  }
}
BENCHMARK(BM_VectorQueryOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qb::catalog

BENCHMARK_MAIN();
