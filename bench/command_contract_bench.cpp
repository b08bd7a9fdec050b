// Cost of the command contract itself: reading arguments, writing large answers, and the
// dispatcher's hand-over for quick and task commands.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "catalog/queries/library_contract.hpp"
#include "catalog/search/filter_request.hpp"
#include "core/contract.hpp"
#include "shell/dispatcher.hpp"
#include "shell/testing/test_app_state.hpp"

namespace {

using namespace qb;

// Every object is identical, with three tags and five files, so the answer grows in step with
// `objects`: 100 objects carry 500 files and 10,000 carry 50,000.
std::vector<catalog::ProducerDetailObject> producer_detail(std::size_t objects) {
  auto kind = *parse_json(
      R"({"type":"archive","contents":{"type":"available","files":[{"path":"STL/a.stl","size":1}]}})");
  auto download = *parse_json(R"({"scheme":"archive_id","id":5})");
  std::vector<catalog::ProducerDetailObject> detail(objects);
  for (auto& object : detail) {
    object.object_id = "123456";
    object.name = "Goblin warband, pre-supported";
    object.tags = {"goblin", "fantasy", "warband"};
    for (int i = 0; i < 5; ++i) {
      catalog::ProducerDetailFile file;
      file.file_name = "goblins-part.zip";
      file.kind = raw_json_of(kind);
      file.download = raw_json_of(download);
      file.object_id = "123456";
      file.producer = "Some Producer";
      file.local_path = "/library/Some Producer/Goblins/goblins-part.zip";
      object.files.push_back(file);
    }
  }
  return detail;
}

// The detail is built before the loop, so the timing covers writing and releasing the text but not
// the setup. Bytes add up over all iterations because SetBytesProcessed takes the total of the
// run.
void BM_WriteProducerDetail(benchmark::State& state) {
  auto detail = producer_detail(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = write_result(detail);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteProducerDetail)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ReadFilterRequest(benchmark::State& state) {
  // Parsed once outside the loop, so only the conversion from parsed JSON to the request is timed.
  // The null showHidden takes the reader through a member that is present without a value.
  auto value =
      *parse_json(R"({"search":"goblin","tags":["fantasy","miniature"],"sort":"name","showHidden":null})");
  for (auto _ : state) benchmark::DoNotOptimize(read_value<catalog::FilterRequest>(value));
}
BENCHMARK(BM_ReadFilterRequest);

// Member order matters: the state is made from the runtime, so the runtime must be constructed
// first and destroyed last.
struct Fixture {
  Runtime runtime{4};
  std::shared_ptr<shell::AppState> state = shell::testing::make_test_app_state(runtime);
};

// The handler returns a constant, which leaves the cost of building the call, dispatching it and
// answering. Unlike the task benchmark, the loop does not wait for the reply.
void BM_DispatchQuickCommand(benchmark::State& state) {
  Fixture fixture;
  shell::Dispatcher dispatcher(
      fixture.state, {shell::route("config_exists", shell::Execution::quick, shell::ErrorForm::text, {},
                                   [](shell::AppState&) -> Result<bool> { return true; })});
  for (auto _ : state) {
    CommandCall call;
    call.command = "config_exists";
    call.reply = [](CommandAnswer answer) { benchmark::DoNotOptimize(answer); };
    dispatcher.invoke(std::move(call));
  }
}
BENCHMARK(BM_DispatchQuickCommand);

void BM_DispatchTaskRoundTrip(benchmark::State& state) {
  Fixture fixture;
  shell::Dispatcher dispatcher(
      fixture.state,
      {shell::route("library_stats", shell::Execution::task, shell::ErrorForm::text, {"syncDir"},
                    [](shell::AppState&, const shell::SyncDir&) -> Result<catalog::LibraryStats> {
                      return catalog::LibraryStats{};
                    })});
  const Json args = *parse_json(R"({"syncDir":"/library"})");
  std::mutex mutex;
  std::condition_variable answered;
  for (auto _ : state) {
    bool done = false;
    CommandCall call;
    call.command = "library_stats";
    // Copied in each iteration because the call is moved into the dispatcher; the copy is part of
    // the measured time.
    call.args = args;
    // Captures the iteration's own `done` by reference, which holds only because the loop waits
    // for the reply before that variable goes out of scope.
    call.reply = [&](const CommandAnswer&) {
      std::lock_guard lock(mutex);
      done = true;
      answered.notify_one();
    };
    dispatcher.invoke(std::move(call));
    std::unique_lock lock(mutex);
    // The predicate handles a reply that came before the wait began, as well as spurious wake-ups.
    answered.wait(lock, [&] { return done; });
  }
}
BENCHMARK(BM_DispatchTaskRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
