// A whole refresh against the fake marketplace with a fixed latency on every API request.
//
//   cmake -S . -B build-bench -DQB_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target qb_refresh_bench qb_fake_marketplace
//   build-bench/bin/qb_refresh_bench 1000      (then 10000; one size per process, for its peak RSS)
//
// The fake runs as its own process (`qb_fake_marketplace --generate N`, 20 ms before each API
// answer), so the figures hold the refresh alone: wall time of `execute_refresh`; the ideal
// network-bound time, requests x latency / 6 fetches in flight; the index step measured alone
// (the same objects written from memory, no network); and the process's peak RSS after the
// refresh, before anything else is held.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "sync/library_listing_fetch.hpp"
#include "sync/refresh_index.hpp"
#include "sync/refresh_run.hpp"
#include "sync/remote_object_fetch.hpp"
#include "sync/web_login.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace {

using namespace qb;
using qb::sync::ExecuteRefreshRequest;
using Clock = std::chrono::steady_clock;

constexpr int kLatencyMs = 20;

// The fake marketplace as a child process; its request log is read and dropped.
class FakeProcess {
 public:
  FakeProcess(const std::filesystem::path& program, int objects) {
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const std::string count = std::to_string(objects);
    const std::string fault = "/api/*=latency:" + std::to_string(kLatencyMs);
    std::vector<std::string> args = {program.string(), "--generate", count, "--fault", fault};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    output_ = fdopen(out[0], "r");
    char line[256];
    if (fgets(line, sizeof line, output_) == nullptr) std::abort();
    origin_ = std::string(line).substr(std::string("listening ").size());
    while (!origin_.empty() && origin_.back() == '\n') origin_.pop_back();
    drain_ = std::thread([this] {
      char buffer[65536];
      while (fread(buffer, 1, sizeof buffer, output_) > 0) {
      }
    });
  }
  ~FakeProcess() {
    close(stdin_);  // the fake ends when its standard input closes
    waitpid(pid_, nullptr, 0);
    drain_.join();
    fclose(output_);
  }
  const std::string& origin() const { return origin_; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  FILE* output_ = nullptr;
  std::string origin_;
  std::thread drain_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a throw that gets here is a fault; terminate reports it
int main(int argc, char** argv) {
  const int objects = argc > 1 ? std::atoi(argv[1]) : 1000;
  const auto here = std::filesystem::canonical("/proc/self/exe").parent_path();
  FakeProcess fake(here / "qb_fake_marketplace", objects);

  auto [sender, receiver] = catalog::make_change_channel();
  { auto drop = std::move(receiver); }  // nobody listens: change batches are dropped
  catalog::ReactiveLayer reactive(sender);
  catalog::EmbeddingService embedding(QB_MODELS_DIR);
  sync::RunRegistry runs;
  Runtime runtime(1);  // no listing layer: the back-fill never starts
  qb::testing::TempDir library;

  sync::RunContext context{runs, reactive, library.path(), nullptr};
  sync::RefreshServices services{
      embedding,
      [] {
        return Result<StoredCredentials>(StoredCredentials{"reader@example.com", "open sesame"});
      },
      fake.origin(), runtime};
  const ExecuteRefreshRequest request{25'000, std::nullopt, std::nullopt};
  const auto start = Clock::now();
  auto response = sync::execute_refresh(context, services, request);
  const double wall = seconds_since(start);
  const long rss = peak_rss_mib();
  if (!response) {
    std::cerr << "refresh failed: " << response.error() << '\n';
    return 1;
  }

  // Every generated object has an original id: one downloadables and one details request each,
  // and the listing before them.
  const double requests = 1 + 2.0 * static_cast<double>(response->total_objects);
  const double network_bound = requests * kLatencyMs / 1000.0 / 6;

  // The index step alone: the same objects fetched beforehand (not timed), then written into a
  // fresh catalog from memory.
  auto client = sync::build_http_client(25'000);
  auto base_url = sync::service_base_url(fake.origin());
  auto cookie = sync::web_login(*base_url, "reader@example.com", "open sesame", 25'000);
  if (!client || !base_url || !cookie) return 1;
  const sync::ServiceSession session{*client, *base_url, *cookie};
  auto items = sync::fetch_library_listing(session, std::nullopt, std::nullopt, {});
  if (!items) return 1;
  std::vector<catalog::FetchedObject> fetched(items->size());
  {
    sync::ObjectFetches prefetch(*items,
                                 [&](const sync::LibraryPreviewItem& item, const CancellationToken& abort) {
                                   return sync::fetch_remote_object(session, item, abort);
                                 });
    std::size_t i = 0;
    for (;;) {
      auto next = prefetch.next({});
      if (!std::holds_alternative<sync::FetchOutcome>(next)) break;
      auto& outcome = std::get<sync::FetchOutcome>(next);
      if (outcome.object) fetched[i++] = std::move(*outcome.object);
    }
    fetched.resize(i);
  }
  std::vector<sync::LibraryPreviewItem> ordered;
  for (const auto& object : fetched) {
    sync::LibraryPreviewItem item;
    item.id = object.object_id;
    ordered.push_back(std::move(item));
  }
  std::size_t taken = 0;
  qb::testing::TempDir index_only;
  sync::RefreshIndexPlan plan;
  plan.sync_dir = index_only.path();
  plan.remote_count = static_cast<std::int64_t>(fetched.size());
  for (const auto& object : fetched) plan.listed_ids.insert(object.object_id);
  sync::ObjectFetches from_memory(
      std::move(ordered),
      [&](const sync::LibraryPreviewItem&, const CancellationToken&) -> Result<catalog::FetchedObject> {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        return std::move(fetched[taken++]);
      });
  const auto index_start = Clock::now();
  auto files =
      sync::refresh_index(plan, from_memory, {}, reactive, embedding, [](std::int64_t, std::int64_t) {});
  const double index_time = seconds_since(index_start);
  if (!files) return 1;

  std::printf("objects %lld, downloadables %lld, latency %d ms per API request\n",
              static_cast<long long>(response->total_objects),
              static_cast<long long>(response->total_downloadables), kLatencyMs);
  std::printf("wall %.2f s; network-bound %.2f s (%.0f requests x %d ms / 6); index alone %.2f s\n", wall,
              network_bound, requests, kLatencyMs, index_time);
  std::printf("wall / (network-bound + index) = %.3f (goal <= 1.2)\n", wall / (network_bound + index_time));
  std::printf("peak RSS after the refresh %ld MiB (goal <= 300 at 10,000 objects)\n", rss);
  return 0;
}
