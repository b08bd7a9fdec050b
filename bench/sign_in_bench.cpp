// Sign-in against the fake marketplace over real HTTP on 127.0.0.1: how soon a cancel ends a
// sign-in whose site never answers (goal: within 200 ms), and how long a whole sign-in takes.
// A plain timed driver: prints the median and the worst of 20 runs of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sync/fake_marketplace/fake_marketplace.hpp"
#include "sync/web_login.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 20;

void report(const char* what, std::vector<double> millis) {
  std::sort(millis.begin(), millis.end());
  double median = (millis[kRuns / 2 - 1] + millis[kRuns / 2]) / 2;
  std::printf("%-44s median %8.3f ms   worst %8.3f ms   (%d runs)\n", what, median, millis.back(), kRuns);
}

}  // namespace

int main() {
  using namespace qb;
  fake::FakeMarketplace marketplace(fake::generate_fake_library(20, 1));
  if (!marketplace.start()) return 1;
  const std::string origin = marketplace.origin();

  std::vector<double> full;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    auto cookie = sync::web_login(origin, "reader@example.com", "open sesame", 25000);
    full.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!cookie) {
      std::fprintf(stderr, "sign-in failed: %s\n", cookie.error().message.c_str());
      return 1;
    }
  }

  fake::Fault hang;
  hang.hang_before_head = true;
  marketplace.add_fault("/login", hang);
  std::vector<double> cancel;
  for (int i = 0; i < kRuns; ++i) {
    auto before = marketplace.requests_to("/login").size();
    CancellationSource source;
    Clock::time_point ended;
    std::string error;
    std::thread sign_in([&] {
      auto result =
          sync::login_or_cancel(origin, "reader@example.com", "open sesame", 25000, source.get_token());
      ended = Clock::now();
      error = result ? "signed in" : result.error().message;
    });
    // Cancel only once the request is at the site, waiting for headers that never come.
    while (marketplace.requests_to("/login").size() == before)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto cancelled_at = Clock::now();
    source.request_stop();
    sign_in.join();
    if (error != "cancelled") {
      std::fprintf(stderr, "expected cancelled, got %s\n", error.c_str());
      return 1;
    }
    cancel.push_back(std::chrono::duration<double, std::milli>(ended - cancelled_at).count());
  }

  report("full sign-in (page + form post)", full);
  report("cancel of a sign-in hanging before headers", cancel);
  marketplace.stop();
  return 0;
}
