// Cost of announcing a large burst of catalog changes: capturing the rows at commit, resolving a
// window of 40,000 changed rows into targets, and the whole path from commit to event.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/invalidation_targets.hpp"
#include "catalog/changes/reactive_flush_loop.hpp"
#include "catalog/store/transaction.hpp"

namespace qb::catalog {
namespace {

constexpr int kRows = 40000;
constexpr int kProducers = 12;

class ScratchCatalog {
 public:
  ScratchCatalog() : channel_(make_change_channel()), layer_(channel_.first) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~ScratchCatalog() {
    connection_.reset();
    std::filesystem::remove_all(dir_);
  }

  CatalogConnection& writer() {
    if (!connection_) {
      auto opened = open_catalog(dir_, layer_);
      if (!opened) std::abort();
      connection_.emplace(std::move(*opened));
    }
    return *connection_;
  }

  // Replaces every downloadable with `kRows` new ones spread over `kProducers` producers.
  void write_rows() {
    auto transaction = Transaction::begin(writer());
    if (!transaction) std::abort();
    if (!writer().execute(
            "DELETE FROM downloadables;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
            "INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, numeric_object_id, "
            "payload) "
            "SELECT i, 'o' || i, 'Producer ' || (i % 12), 'pack', 'file.zip', i, '{}' FROM n")) {
      std::abort();
    }
    if (!transaction->commit()) std::abort();
  }

  ChangeReceiver& receiver() { return channel_.second; }
  const ReactiveLayer& layer() const { return layer_; }

 private:
  std::filesystem::path dir_;
  std::pair<ChangeSender, ChangeReceiver> channel_;
  ReactiveLayer layer_;
  std::optional<CatalogConnection> connection_;
};

class CountingEmitter : public EventEmitter {
 public:
  void emit(std::string_view, std::string) override {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    arrived_.notify_all();
  }
  void wait_for(int count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int count_ = 0;
};

// Capture cost: a transaction writing 40,000 rows, with the change hooks recording each row and
// the commit sending them as one batch.
void BM_CommitFortyThousandRowsWithCapture(benchmark::State& state) {
  ScratchCatalog catalog;
  for (auto _ : state) {
    catalog.write_rows();
    state.PauseTiming();
    while (catalog.receiver().receive_until(std::chrono::steady_clock::now()).message) {
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommitFortyThousandRowsWithCapture)->Unit(benchmark::kMillisecond);

// Building the targets of a window of 40,000 changed downloadables (one read-only connection,
// one look-up statement).
void BM_ResolveFortyThousandRows(benchmark::State& state) {
  ScratchCatalog catalog;
  catalog.write_rows();
  ChangedRows rows{{"downloadables", {}}};
  for (int i = 1; i <= kRows; ++i) rows["downloadables"].insert(i);
  const auto db_path = catalog.writer().path();
  std::size_t targets = 0;
  for (auto _ : state) {
    targets = targets_for_catalog(db_path, rows).size();
  }
  if (targets != kProducers + 1) state.SkipWithError("producers were not all named");
}
BENCHMARK(BM_ResolveFortyThousandRows)->Unit(benchmark::kMillisecond);

// From the commit of 40,000 rows (the batch opens the window) to the emitted event, through a
// running forwarder with its 50 ms window: the figure is the window plus the time to build the
// targets.
void BM_CommitToEventFortyThousandRows(benchmark::State& state) {
  ScratchCatalog catalog;
  catalog.writer();
  while (catalog.receiver().receive_until(std::chrono::steady_clock::now()).message) {
  }
  CountingEmitter emitter;
  std::thread forwarder([&] { reactive_flush_loop(catalog.receiver(), emitter); });
  int events = 0;
  for (auto _ : state) {
    catalog.write_rows();
    const auto start = std::chrono::steady_clock::now();
    emitter.wait_for(++events);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  request_reactive_shutdown(catalog.layer());
  forwarder.join();
}
BENCHMARK(BM_CommitToEventFortyThousandRows)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qb::catalog

BENCHMARK_MAIN();
