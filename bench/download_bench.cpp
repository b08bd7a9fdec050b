// Downloads from the fake marketplace, run as its own process so that only the downloader's
// memory is measured:
//   - 8 files of 256 MiB (or the size given) with 1, 4 and 8 slots, against curl fetching the same
//     files from the same fake, with the peak RSS after each run;
//   - 2,000 files of 8 KiB with 8 slots;
//   - the time from cancel to the end of 64 transfers stalled in the middle of their bodies;
//   - list_zip_entries of a 100,000-entry ZIP and store_archive_contents of its list.
// Usage: qb_download_bench <qb_fake_marketplace> [MiB per large file]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "core/json.hpp"
#include "sync/archive_contents.hpp"
#include "sync/download_runner.hpp"
#include "sync/web_login.hpp"
#include "zip/zip_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qb;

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
              const std::string& fault = "") {
    Json objects = Json::array();
    for (int i = 1; i <= count; ++i) {
      objects.push_back(
          Json{{"id", "object-" + std::to_string(i) + "-x"},
               {"name", "P" + std::to_string(i)},
               {"parts", {{{"id", i}, {"name", "f" + std::to_string(i) + ".bin"}, {"size", bytes}}}}});
    }
    const auto library = dir / ("library-" + std::to_string(count) + ".json");
    std::ofstream(library) << to_compact(Json{{"objects", objects}});
    std::vector<std::string> args = {binary, "--library", library.string()};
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

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a throw that gets here is a fault; terminate reports it
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::cerr << "usage: qb_download_bench <qb_fake_marketplace> [MiB per large file]\n";
    return 2;
  }
  const std::string fake_binary = argv[1];
  const std::int64_t mib = argc > 2 ? std::stoll(argv[2]) : 256;
  const auto scratch =
      std::filesystem::temp_directory_path() / ("qb-download-bench-" + std::to_string(getpid()));
  const auto out = scratch / "out";
  clear(out);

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
