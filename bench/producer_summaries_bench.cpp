// The pass that recomputes every producer summary at the end of a full refresh, at 10,000 and
// 100,000 objects.
//
//   cmake -S . -B build -DQB_BUILD_BENCH=ON && cmake --build build --target qb_producer_summaries_bench
//   build/bin/qb_producer_summaries_bench
//
// The catalog's tables are filled with plain SQL (four files and five tags per object, N/10
// producers, one of them holding a fifth of the objects), which is what the pass reads; the
// index writer is not part of it. Three figures per size: the first pass over a catalog without
// summaries (every row written), a pass over healthy summaries (the usual case: nothing written)
// and a pass that repairs one drifted row.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "catalog/catalog_database.hpp"
#include "catalog/index/producer_summaries.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

void check(const Status& ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s: %s\n", what, ok.error().c_str());
    std::abort();
  }
}

struct Library {
  qb::testing::TempDir folder;
  std::pair<ChangeSender, ChangeReceiver> channel = make_change_channel();
  ReactiveLayer layer{channel.first};
  std::optional<CatalogConnection> connection;

  explicit Library(std::int64_t objects) {
    { auto drop = std::move(channel.second); }
    auto opened = open_catalog(folder.path(), layer);
    if (!opened) std::abort();
    connection.emplace(std::move(*opened));
    const std::string n = std::to_string(objects);
    const std::string producers = std::to_string(objects / 10);
    const std::string numbers =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") ";
    const std::string producer =
        "CASE WHEN i % 5 = 0 THEN 'Big Producer' ELSE 'Producer ' || (i % " + producers + ") END";
    check(connection->execute("BEGIN"), "begin");
    check(connection->execute(
              numbers +
              "INSERT INTO producer_objects (numeric_id, producer, object_name, pack, thumbnail_url, "
              "library_added_at) SELECT i, " +
              producer +
              ", 'Object ' || i, 'Pack ' || i, 'https://cdn.example/' || i || '/thumb.jpg', "
              "'2024-0' || (1 + i % 9) || '-01T00:00:00Z' FROM n"),
          "objects");
    check(connection->execute(
              numbers + ", f(k) AS (VALUES (0), (1), (2), (3)) " +
              "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
              "SELECT 'object-' || i, " +
              producer +
              ", 'Pack ' || i, 'file_' || k || '.zip', i, "
              "json_object('download', json_object('id', i * 10 + k, 'scheme', 'archive_id'), "
              "'fileName', 'file_' || k || '.zip', 'kind', json_object('type', 'file'), "
              "'numericObjectId', i, 'objectId', 'object-' || i, 'pack', 'Pack ' || i, 'producer', " +
              producer +
              ", 'size', 1000000 + (i * 7919 + k) % 90000000, "
              "'updatedAt', '2024-05-1' || k || 'T12:00:00Z') FROM n, f"),
          "files");
    check(
        connection->execute(numbers + ", t(k) AS (VALUES (0), (1), (2), (3), (4)) " +
                            "INSERT OR IGNORE INTO object_tags (numeric_id, normalized_tag, display_name) "
                            "SELECT i, 'tag' || ((i * 31 + k * 7) % 300), 'Tag ' || ((i * 31 + k * 7) % 300) "
                            "FROM n, t"),
        "tags");
    check(connection->execute("COMMIT"), "commit");
  }
};

Library& library_of(std::int64_t objects) {
  static std::map<std::int64_t, std::unique_ptr<Library>> libraries;
  auto& library = libraries[objects];
  if (!library) library = std::make_unique<Library>(objects);
  return *library;
}

double timed_pass(const CatalogConnection& connection) {
  const auto start = std::chrono::steady_clock::now();
  check(rebuild_all_producer_summaries(connection), "rebuild");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstPass(benchmark::State& state) {
  Library& library = library_of(state.range(0));
  for (auto _ : state) {
    check(library.connection->execute("DELETE FROM producer_summaries"), "clear");
    state.SetIterationTime(timed_pass(*library.connection));
  }
  state.counters["objects"] = static_cast<double>(state.range(0));
}

void BM_HealthyPass(benchmark::State& state) {
  Library& library = library_of(state.range(0));
  check(rebuild_all_producer_summaries(*library.connection), "rebuild");
  for (auto _ : state) state.SetIterationTime(timed_pass(*library.connection));
  state.counters["objects"] = static_cast<double>(state.range(0));
}

void BM_OneDriftedRow(benchmark::State& state) {
  Library& library = library_of(state.range(0));
  check(rebuild_all_producer_summaries(*library.connection), "rebuild");
  for (auto _ : state) {
    check(library.connection->execute(
              "UPDATE producer_summaries SET total_size = total_size + 1 WHERE producer = 'Big Producer'"),
          "drift");
    state.SetIterationTime(timed_pass(*library.connection));
  }
  state.counters["objects"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_FirstPass)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HealthyPass)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDriftedRow)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qb::catalog

BENCHMARK_MAIN();
