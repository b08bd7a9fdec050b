// Extraction cache figures: a cold extraction of a 1 MiB and a 200 MiB entry, the reuse of a
// cached entry (goal below 1 ms), 20 rapid preview requests for different entries (19 answer
// "cancelled"), reconciliation of 50,000 recorded files (goal 2 s) and the cache size walk over
// 100,000 files.
#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "archives/archive_extraction.hpp"
#include "archives/cache_maintenance.hpp"
#include "archives/entry_path.hpp"
#include "archives/extract_zip_entry.hpp"
#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/store/transaction.hpp"
#include "sync/reconcile_synced_files.hpp"
#include "testing/temp_dir.hpp"
#include "zip/zip_fixture.hpp"

namespace qb {
namespace {

using qb::testing::TempDir;
using zip::testing::file;

// Bytes that compress about as well as a binary model file does.
std::string model_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The fixed seed makes every call give the same bytes, so figures compare between runs. Unsigned
  // arithmetic wraps at 32 bits by definition.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    // Every fourth byte keeps eight pseudo-random bits and the three between keep four, so four
    // bytes carry at most 8 + 3 * 4 = 20 bits out of 32. Widening the masks would make the data
    // harder to compress and change what the extraction figures mean.
    bytes[i] = static_cast<char>((seed >> 16) & ((i & 3) ? 0x0F : 0xFF));
  }
  return bytes;
}

archives::ExtractRequest request_for(const std::filesystem::path& archive, const std::string& entry) {
  return {archive.string(), entry, "Producer", "Object", "models.zip"};
}

// Goes straight to the zip extraction, without the preview state or a runtime, so the cold figure
// holds no cost of cancelling or handing over work. The entry must have a lookup name, since the
// result is dereferenced at once.
Result<std::filesystem::path> extract(const TempDir& sync, const std::filesystem::path& archive,
                                      const std::string& entry) {
  auto lookup = archives::entry_lookup_name(entry);
  return archives::extract_zip_entry(archive, entry, sync.path(),
                                     archives::cache_destination(request_for(archive, entry), *lookup));
}

void BM_ColdExtraction(benchmark::State& state) {
  // The argument counts MiB: 200 << 20 is 209,715,200 bytes.
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  TempDir sync;
  const auto archive = sync.path() / "Producer" / "Pack" / "models.zip";
  zip::testing::write_file(archive,
                           zip::testing::zip_bytes({file("STL/model.stl", model_bytes(size)).deflated()}));
  for (auto _ : state) {
    state.PauseTiming();
    // Without an empty cache, every iteration after the first could find the entry already there.
    // Only the extraction cache is emptied, not the system's own file cache, so the archive itself
    // may still be read from memory.
    if (!archives::clear_extraction_cache(sync.path())) state.SkipWithError("clear failed");
    state.ResumeTiming();
    if (!extract(sync, archive, "STL/model.stl")) state.SkipWithError("extraction failed");
  }
  // Counts the uncompressed size, so the rate is that of extracted bytes, not of archive bytes
  // read.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ColdExtraction)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A repeated preview of an unchanged archive, as the page asks for it.
void BM_WarmReuse(benchmark::State& state) {
  TempDir sync;
  const auto archive = sync.path() / "Producer" / "Pack" / "models.zip";
  zip::testing::write_file(archive,
                           zip::testing::zip_bytes({file("STL/model.stl", model_bytes(1 << 20)).deflated()}));
  Runtime runtime(4);
  archives::PreviewExtractionState preview;
  const auto request = request_for(archive, "STL/model.stl");
  // Fills the cache before timing starts, so the loop measures reuse alone. The loop repeats this
  // same request with the same preview state.
  if (!archives::extract_for_preview(preview, runtime, sync.path().string(), sync.path(), request)) {
    state.SkipWithError("first extraction failed");
  }
  for (auto _ : state) {
    auto path = archives::extract_for_preview(preview, runtime, sync.path().string(), sync.path(), request);
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_WarmReuse)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 20 previews of different entries in quick succession: only the newest is waited for.
void BM_TwentyRapidRequests(benchmark::State& state) {
  TempDir sync;
  const auto archive = sync.path() / "Producer" / "Pack" / "models.zip";
  std::vector<zip::testing::FixtureEntry> entries;
  entries.reserve(20);
  for (int i = 0; i < 20; ++i)
    entries.push_back(file("STL/part" + std::to_string(i) + ".stl", model_bytes(1 << 20)).deflated());
  zip::testing::write_file(archive, zip::testing::zip_bytes(entries));
  Runtime runtime(24);
  archives::PreviewExtractionState preview;
  int cancelled = 0, answered = 0;
  for (auto _ : state) {
    // Clearing is untimed, and needed in each round: entries left from the round before could be
    // answered from the cache.
    state.PauseTiming();
    (void)archives::clear_extraction_cache(sync.path());
    state.ResumeTiming();
    std::vector<std::future<Outcome<std::string>>> calls;
    for (int i = 0; i < 20; ++i) {
      // The async policy gives each call its own thread at once; a deferred call would not start
      // until get(), and the requests would no longer overlap. All share one preview state, while
      // `i` is copied because the loop changes it as the threads run. The pauses between starts
      // are timed too: 20 * 200 µs, at least 4 ms a round.
      calls.push_back(std::async(std::launch::async, [&, i] {
        return archives::extract_for_preview(preview, runtime, sync.path().string(), sync.path(),
                                             request_for(archive, "STL/part" + std::to_string(i) + ".stl"));
      }));
      // The page's clicks come one after another, not all at once.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Starting again each round makes the counters describe the last round, not a sum. A failure
    // other than "cancelled" is counted in neither, so a total below 20 shows one.
    cancelled = answered = 0;
    for (auto& call : calls) {
      auto result = call.get();
      if (result)
        ++answered;
      else if (result.error().code == ErrorCode::cancelled)
        ++cancelled;
    }
  }
  state.counters["cancelled"] = cancelled;
  state.counters["answered"] = answered;
}
BENCHMARK(BM_TwentyRapidRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The common start-up case: every downloadable recorded and present.
void BM_Reconcile50000Recorded(benchmark::State& state) {
  constexpr int kFiles = 50000;
  TempDir sync;
  auto [sender, receiver] = catalog::make_change_channel();
  catalog::ReactiveLayer layer(std::move(sender));
  {
    // The connection, its statements and the transaction live in this block, so they are gone
    // before the timed loop starts.
    auto connection = catalog::open_catalog(sync.path(), layer);
    if (!connection) return state.SkipWithError("catalog");
    // One transaction holds all 100,000 inserts, which spares a commit for each row.
    auto transaction = catalog::Transaction::begin(*connection);
    auto insert_downloadable = connection->prepare(
        "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
        "VALUES (?1, ?2, 'Pack', ?3, ?4, ?5)");
    auto insert_record = connection->prepare(
        "INSERT INTO synced_files (object_id, producer, file_name, path, size, synced_at) "
        "VALUES (?1, ?2, ?3, ?4, 1, '2026-01-01T00:00:00.000Z')");
    for (int i = 0; i < kFiles; ++i) {
      // 50,000 files over 200 producers is 250 a folder; file 201 goes to "Producer 1". The first
      // 200 indexes meet each producer once, so creating folders for those is enough.
      const std::string id = std::to_string(i), producer = "Producer " + std::to_string(i % 200);
      const std::string name = "file" + id + ".zip";
      const auto folder = sync.path() / producer / "Pack";
      if (i < 200) std::filesystem::create_directories(folder);
      // The single byte matches the size of 1 given in both the record and the payload.
      std::ofstream(folder / name) << 'x';
      // A statement that has run must be reset before new values can be bound.
      insert_downloadable->reset();
      (void)insert_downloadable->bind(1, id);
      (void)insert_downloadable->bind(2, producer);
      (void)insert_downloadable->bind(3, name);
      (void)insert_downloadable->bind(4, static_cast<std::int64_t>(i));
      (void)insert_downloadable->bind(
          5, R"({"fileName":")" + name + R"(","pack":"Pack","size":1,"downloadUrl":"https://x"})");
      (void)insert_downloadable->run();
      insert_record->reset();
      (void)insert_record->bind(1, id);
      (void)insert_record->bind(2, producer);
      (void)insert_record->bind(3, name);
      (void)insert_record->bind(4, (folder / name).string());
      (void)insert_record->run();
    }
    (void)transaction->commit();
  }
  for (auto _ : state) {
    auto records = sync::reconcile_synced_files(sync.path(), sync.path().string(), layer);
    // Nothing is restored between iterations, so a record dropped by one pass would show here as a
    // wrong count.
    if (!records || records->size() != kFiles) state.SkipWithError("reconciliation failed");
  }
}
// With a fixed iteration count the library does not have to be built again while the benchmark
// searches for a suitable number.
BENCHMARK(BM_Reconcile50000Recorded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CacheSize100000Files(benchmark::State& state) {
  TempDir sync;
  // The tree is written by hand in the cache's layout; if that layout changes, the size check
  // below fails.
  const auto root = sync.path() / ".qb" / "extracted" / "Producer";
  for (int object = 0; object < 100; ++object) {
    const auto folder = root / ("Object " + std::to_string(object)) / "models.zip" / "STL";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 1000; ++i) std::ofstream(folder / ("part" + std::to_string(i) + ".stl")) << "solid";
  }
  for (auto _ : state) {
    // 100 objects * 1,000 files * 5 bytes of "solid" = 500,000.
    if (archives::extraction_cache_size(sync.path()) != 500000) state.SkipWithError("wrong size");
  }
}
BENCHMARK(BM_CacheSize100000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace qb

BENCHMARK_MAIN();
