// Downloads from the fake marketplace, run as its own process so that only the downloader's
// memory is measured:
//   - 8 files of 256 MiB (or the size given) with 1, 4 and 8 slots, against curl fetching the same
//     files from the same fake, with the peak RSS after each run;
//   - 2,000 files of 8 KiB with 8 slots;
//   - the time from cancel to the end of 64 transfers stalled in the middle of their bodies;
//   - list_zip_entries of a 100,000-entry ZIP and store_archive_contents of its list;
//   - whole syncs (sign-in, plan, downloads, records, listings) side by side with one
//     `curl --parallel --parallel-max 8` process fetching the same URLs and then syncing the
//     written files to disk: a generated library of 2,000 objects and 20 files of 50 MB, each
//     side at least three times, taking turns at going first, with the ratios beside their goals
//     and the CPU time per file of the syncs.
// Usage: qb_download_bench <qb_fake_marketplace> [MiB per large file] [--syncs-only] [--rounds N]

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/store/transaction.hpp"
#include "core/json.hpp"
#include "sync/archive_contents.hpp"
#include "sync/download_plan.hpp"
#include "sync/download_runner.hpp"
#include "sync/fake_marketplace/fake_library.hpp"
#include "sync/fake_marketplace/stored_downloadables.hpp"
#include "sync/run_registry.hpp"
#include "sync/sync_run.hpp"
#include "sync/web_login.hpp"
#include "zip/zip_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qb;

// The page's end of a run's events: nobody reads them here.
class NullChannel : public EventChannel {
 public:
  Status send(std::string) override { return {}; }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A fake marketplace process serving `count` single files of `bytes` each.
class FakeProcess {
 public:
  FakeProcess(const std::string& binary, const std::filesystem::path& dir, int count, std::int64_t bytes,
              const std::string& fault = "")
      : FakeProcess(binary, library_arguments(dir, count, bytes), fault) {}

  // `count` objects of one part of `bytes` each, described in a file under `dir`.
  static std::vector<std::string> library_arguments(const std::filesystem::path& dir, int count,
                                                    std::int64_t bytes) {
    const auto library = dir / ("library-" + std::to_string(count) + ".json");
    std::ofstream(library) << to_compact(parts_library(count, bytes));
    return {"--library", library.string()};
  }
  static Json parts_library(int count, std::int64_t bytes) {
    Json objects = Json::array();
    for (int i = 1; i <= count; ++i) {
      objects.push_back(
          Json{{"id", "object-" + std::to_string(i) + "-x"},
               {"name", "P" + std::to_string(i)},
               {"parts", {{{"id", i}, {"name", "f" + std::to_string(i) + ".bin"}, {"size", bytes}}}}});
    }
    return Json{{"objects", objects}};
  }

  FakeProcess(const std::string& binary, const std::vector<std::string>& library, const std::string& fault) {
    std::vector<std::string> args = {binary};
    args.insert(args.end(), library.begin(), library.end());
    if (!fault.empty()) {
      args.push_back("--fault");
      args.push_back(fault);
    }
    // Made before the fork: the child of a process with threads must not allocate.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], hold[2];
    if (pipe(out) != 0 || pipe(hold) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(hold[0], 0);
      close(out[0]);
      close(hold[1]);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(hold[0]);
    hold_ = hold[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    out_ = out[0];
    origin_ = line.substr(line.find(' ') + 1);
    // The fake prints every request; a full pipe would stall it.
    drain_ = std::jthread([fd = out_] {
      char buffer[4096];
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~FakeProcess() {
    close(hold_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    drain_.join();
    close(out_);
  }
  const std::string& origin() const { return origin_; }
  // The CPU time of the thread that reads the fake's request log: the bench's, not the sync's.
  double drain_cpu_seconds() {
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(drain_.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  std::string url(int i) const {
    return origin_ + "/download/" + std::to_string(i) + "?file_id=" + std::to_string(i);
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  int out_ = -1;
  std::string origin_;
  std::jthread drain_;
};

std::string sign_in(const FakeProcess& fake) {
  auto cookie = sync::web_login(fake.origin(), "reader@example.com", "open sesame", 5000);
  if (!cookie) {
    std::cerr << "sign-in failed: " << cookie.error() << "\n";
    std::exit(1);
  }
  return "PHPSESSID=" + *cookie;
}

sync::DownloadPlan plan_of(const FakeProcess& fake, int count, const std::filesystem::path& dir) {
  sync::DownloadPlan plan;
  for (int i = 1; i <= count; ++i) {
    plan.push_back({"object-" + std::to_string(i) + "-x", "P", "f" + std::to_string(i) + ".bin", fake.url(i),
                    dir / ("f" + std::to_string(i) + ".bin"), std::nullopt});
  }
  return plan;
}

// Runs the plan to its end; answers the seconds taken and the files downloaded.
std::pair<double, int> run(sync::DownloadPlan plan, const std::string& cookie, int slots) {
  sync::DownloadSettings settings;
  settings.client = *sync::build_http_client(10'000);
  settings.cookie_header = cookie;
  settings.slots = slots;
  const auto start = Clock::now();
  sync::DownloadRunner runner(std::move(plan), settings);
  int done = 0;
  while (auto result = runner.next_result()) done += std::holds_alternative<sync::DownloadedFile>(*result);
  return {seconds_since(start), done};
}

double curl_seconds(const FakeProcess& fake, const std::string& cookie, int count, int parallel,
                    const std::filesystem::path& dir) {
  const auto start = Clock::now();
  std::vector<std::jthread> workers;
  workers.reserve(static_cast<std::size_t>(parallel));
  std::atomic<int> next = 1;
  for (int w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) <= count;) {
        const std::string command = "curl -s -f -H 'Cookie: " + cookie + "' -o '" +
                                    (dir / ("curl" + std::to_string(i))).string() + "' '" + fake.url(i) + "'";
        if (std::system(command.c_str()) != 0) std::cerr << "curl failed\n";
      }
    });
  }
  workers.clear();
  return seconds_since(start);
}

void clear(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

// A sync folder whose catalog holds the downloadables of `library`, as a refresh leaves it.
void fill_catalog(const std::filesystem::path& sync_dir, const fake::FakeLibrary& library) {
  auto [sender, receiver] = catalog::make_change_channel();
  catalog::ReactiveLayer layer(sender);
  auto connection = catalog::open_catalog(sync_dir, layer);
  if (!connection) {
    std::cerr << "catalog: " << connection.error() << "\n";
    std::exit(1);
  }
  auto transaction = catalog::Transaction::begin_immediate(*connection);
  if (auto stored = fake::store_downloadables(*connection, library); !stored) {
    std::cerr << "catalog: " << stored.error() << "\n";
    std::exit(1);
  }
  (void)transaction->commit();
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double seconds = 0;
  double cpu_seconds = 0;
  std::int64_t files = 0;
};

// One whole sync into a fresh copy of the filled folder.
Timing whole_sync(FakeProcess& fake, const std::filesystem::path& filled, const std::filesystem::path& dir,
                  int slots) {
  clear(dir);
  std::filesystem::copy(filled / ".qb", dir / ".qb", std::filesystem::copy_options::recursive);
  auto [sender, receiver] = catalog::make_change_channel();
  catalog::ReactiveLayer layer(sender);
  auto listing_layer = std::make_shared<catalog::ReactiveLayer>(sender);
  sync::RunRegistry runs;
  Runtime runtime(8);
  sync::RunContext context{runs, layer, dir, std::make_shared<NullChannel>()};
  sync::SyncServices services{
      [] {
        return Result<StoredCredentials>(StoredCredentials{"reader@example.com", "open sesame"});
      },
      fake.origin(), runtime, listing_layer};
  const auto cpu = cpu_seconds(RUSAGE_SELF) - fake.drain_cpu_seconds();
  const auto start = Clock::now();
  auto answer = sync::execute_sync(context, services, {slots, 0, 30'000, 0, std::nullopt});
  Timing timing{seconds_since(start), cpu_seconds(RUSAGE_SELF) - fake.drain_cpu_seconds() - cpu, 0};
  if (!answer) {
    std::cerr << "sync failed: " << answer.error() << "\n";
    std::exit(1);
  }
  if (answer->failed != 0) std::cerr << answer->failed << " downloads failed\n";
  timing.files = answer->completed;
  return timing;
}

// The URLs a sync of the filled folder fetches, each with the name curl writes it to.
std::vector<std::pair<std::string, std::string>> planned_urls(const std::filesystem::path& filled,
                                                              const FakeProcess& fake) {
  auto [sender, receiver] = catalog::make_change_channel();
  catalog::ReactiveLayer layer(sender);
  auto connection = catalog::open_catalog(filled, layer);
  auto plan = sync::plan_downloads(*connection, filled, fake.origin(), {});
  std::vector<std::pair<std::string, std::string>> urls;
  for (std::size_t i = 0; i < plan->size(); ++i) urls.emplace_back((*plan)[i].url, "f" + std::to_string(i));
  return urls;
}

// One curl process fetching every URL, 8 at a time, then every written file synced to disk.
Timing curl_and_sync(const std::vector<std::pair<std::string, std::string>>& urls, const std::string& cookie,
                     const std::filesystem::path& dir, const std::filesystem::path& config) {
  clear(dir);
  {
    std::ofstream out(config);
    out << "header = \"Cookie: " << cookie << "\"\n";
    for (const auto& [url, name] : urls)
      out << "url = \"" << url << "\"\noutput = \"" << (dir / name).string() << "\"\n";
  }
  const auto cpu = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  const std::string fetch =
      "curl --parallel --parallel-max 8 --no-progress-meter -f -K '" + config.string() + "'";
  if (std::system(fetch.c_str()) != 0) std::cerr << "curl failed\n";
  const std::string flush = "cd '" + dir.string() + "' && find . -type f -exec sync -d {} +";
  if (std::system(flush.c_str()) != 0) std::cerr << "sync failed\n";
  Timing timing{seconds_since(start), cpu_seconds(RUSAGE_CHILDREN) - cpu,
                static_cast<std::int64_t>(urls.size())};
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Both sides `rounds` times, taking turns at going first; prints every run and the medians.
void compare_with_curl(const std::string& title, FakeProcess& fake, const fake::FakeLibrary& library,
                       const std::filesystem::path& scratch, int rounds, double time_goal, bool cpu_goal,
                       bool keep_outputs) {
  const auto filled = scratch / "filled";
  clear(filled);
  fill_catalog(filled, library);
  const auto urls = planned_urls(filled, fake);
  const auto cookie = sign_in(fake);
  std::printf("%s: %zu files\n", title.c_str(), urls.size());
  std::vector<double> ours, theirs, cpu_per_file;
  for (int round = 0; round < rounds; ++round) {
    const auto run_ours = [&] {
      const Timing t = whole_sync(fake, filled, scratch / ("sync-" + std::to_string(round)), 8);
      ours.push_back(t.seconds);
      cpu_per_file.push_back(t.files > 0 ? t.cpu_seconds / static_cast<double>(t.files) : 0);
      std::printf("  round %d sync: %7.3f s, %lld files, CPU %.3f s\n", round + 1, t.seconds,
                  static_cast<long long>(t.files), t.cpu_seconds);
    };
    const auto run_curl = [&] {
      const Timing t =
          curl_and_sync(urls, cookie, scratch / ("curl-" + std::to_string(round)), scratch / "curl.config");
      theirs.push_back(t.seconds);
      std::printf("  round %d curl: %7.3f s, CPU %.3f s\n", round + 1, t.seconds, t.cpu_seconds);
    };
    if (round % 2 == 0) {
      run_ours();
      run_curl();
    } else {
      run_curl();
      run_ours();
    }
    // Small files stay until the end: a file system that is asked for new inodes within seconds
    // of freeing thousands scans past the freed ones, which would charge one side for the other's
    // clean-up. Large files go at once, for the disk's sake.
    if (!keep_outputs) {
      std::filesystem::remove_all(scratch / ("sync-" + std::to_string(round)));
      std::filesystem::remove_all(scratch / ("curl-" + std::to_string(round)));
    }
  }
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove_all(scratch / ("sync-" + std::to_string(round)));
    std::filesystem::remove_all(scratch / ("curl-" + std::to_string(round)));
  }
  const double ratio = median(ours) / median(theirs);
  std::printf("  median sync %.3f s, curl %.3f s: ratio %.2f (goal <= %.1f) %s\n", median(ours),
              median(theirs), ratio, time_goal, ratio <= time_goal ? "met" : "MISSED");
  if (cpu_goal) {
    const double ms = median(cpu_per_file) * 1000;
    std::printf("  CPU per file %.3f ms (goal <= 1 ms) %s\n", ms, ms <= 1.0 ? "met" : "MISSED");
  }
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a throw that gets here is a fault; terminate reports it
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::cerr << "usage: qb_download_bench <qb_fake_marketplace> [MiB per large file]\n";
    return 2;
  }
  const std::string fake_binary = argv[1];
  std::int64_t mib = 256;
  bool syncs_only = false;
  int rounds = 3;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--syncs-only") {
      syncs_only = true;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(3, std::stoi(argv[++i]));
    } else {
      mib = std::stoll(arg);
    }
  }
  const auto scratch =
      std::filesystem::temp_directory_path() / ("qb-download-bench-" + std::to_string(getpid()));
  const auto out = scratch / "out";
  clear(out);

  {
    constexpr int kObjects = 2000;
    const auto library = fake::generate_fake_library(kObjects, 1);
    FakeProcess fake(fake_binary, {"--generate", std::to_string(kObjects), "--seed", "1"}, "");
    compare_with_curl("whole sync of a generated library of 2,000 objects", fake, library, scratch, rounds,
                      1.5, true, true);
  }
  {
    constexpr int kFiles = 20;
    constexpr std::int64_t kBytes = 50'000'000;
    auto library = fake::parse_fake_library(FakeProcess::parts_library(kFiles, kBytes));
    FakeProcess fake(fake_binary, FakeProcess::library_arguments(scratch, kFiles, kBytes), "");
    compare_with_curl("whole sync of 20 files of 50 MB", fake, *library, scratch, rounds, 1.1, false, false);
  }
  if (syncs_only) {
    std::filesystem::remove_all(scratch);
    return 0;
  }

  {
    FakeProcess fake(fake_binary, scratch, 8, mib << 20);
    const auto cookie = sign_in(fake);
    const double total_mib = 8.0 * static_cast<double>(mib);
    std::printf("8 files of %lld MiB\n", static_cast<long long>(mib));
    for (int slots : {1, 4, 8}) {
      clear(out);
      const double curl = curl_seconds(fake, cookie, 8, slots, out);
      clear(out);
      auto [ours, files] = run(plan_of(fake, 8, out), cookie, slots);
      std::printf("  slots %d: %8.1f MiB/s (%d files), curl x%d: %8.1f MiB/s, ratio %.2f, peak RSS %ld MiB\n",
                  slots, total_mib / ours, files, slots, total_mib / curl, curl / ours, peak_rss_mib());
    }
  }
  {
    FakeProcess fake(fake_binary, scratch, 2000, 8 << 10);
    const auto cookie = sign_in(fake);
    clear(out);
    auto [seconds, files] = run(plan_of(fake, 2000, out), cookie, 8);
    std::printf("2000 files of 8 KiB, 8 slots: %.0f files/s (%d files in %.2f s)\n", files / seconds, files,
                seconds);
  }
  {
    FakeProcess fake(fake_binary, scratch, 64, 1 << 20, "/download/*=stall:65536");
    const auto cookie = sign_in(fake);
    clear(out);
    CancellationSource cancel;
    sync::DownloadSettings settings;
    settings.client = *sync::build_http_client(10'000);
    settings.cookie_header = cookie;
    settings.slots = 64;
    settings.run = cancel.get_token();
    auto runner = std::make_unique<sync::DownloadRunner>(plan_of(fake, 64, out), settings);
    for (int i = 0; i < 10'000; ++i) {
      int temporaries = 0;
      for (const auto& e : std::filesystem::directory_iterator(out))
        temporaries += e.path().extension() == ".tmp";
      if (temporaries == 64) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    cancel.request_stop();
    while (!std::holds_alternative<sync::RunCancelled>(runner->next())) {
    }
    runner->abort();
    while (runner->next_result()) {
    }
    runner.reset();
    std::printf("cancel with 64 stalled transfers: %.1f ms until every transfer ended\n",
                seconds_since(start) * 1000);
  }
  {
    std::vector<zip::testing::FixtureEntry> entries;
    entries.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
      entries.push_back(zip::testing::file("models/part " + std::to_string(i) + ".stl", ""));
    }
    const auto archive = scratch / "big.zip";
    zip::testing::write_file(archive, zip::testing::zip_bytes(entries));
    auto start = Clock::now();
    auto listed = sync::list_zip_entries(archive.string());
    const double list_seconds = seconds_since(start);
    auto [sender, receiver] = catalog::make_change_channel();
    catalog::ReactiveLayer layer(sender);
    auto connection = catalog::open_catalog(scratch / "catalog", layer);
    (void)connection->execute(
        "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) VALUES "
        "('1', 'P', 'K', 'big.zip', 1, '{\"kind\":{\"type\":\"archive\"},\"objectId\":\"1\"}')");
    start = Clock::now();
    auto stored = sync::store_archive_contents(*connection, "1", "big.zip", *listed);
    std::printf(
        "list_zip_entries of 100,000 entries: %.0f ms (%zu listed); store_archive_contents: %.0f ms (%s)\n",
        list_seconds * 1000, listed->size(), seconds_since(start) * 1000,
        stored ? "ok" : stored.error().c_str());
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
