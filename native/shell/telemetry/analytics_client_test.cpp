/*
 * Runs the analytics client against a local HTTP server that records what is posted to it. The
 * tests queue events directly or through the page's entry point, flush, and then read the recorded
 * requests back as one list. A stall flag holds the server's answer back, so that a flush can be
 * seen to time out.
 */
#include "shell/telemetry/analytics_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http/testing/local_http_server.hpp"
#include "shell/telemetry/page_telemetry.hpp"
#include "shell/telemetry/telemetry_settings.hpp"

namespace qb::shell::telemetry {
namespace {

using namespace std::chrono_literals;

class Analytics : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_.post("/events", [this](const httplib::Request&, httplib::Response& response) {
      while (stall_) std::this_thread::sleep_for(10ms);
      response.set_content("{}", "application/json");
    });
    recorder_.start();
  }
  // Lets a handler that still loops on stall_ finish, also when a test ended early on a fatal
  // assertion.
  void TearDown() override { stall_ = false; }
  std::unique_ptr<AnalyticsClient> client() {
    AnalyticsOptions options;
    options.app_key = "A-EU-0123456789";
    options.address = recorder_.url("/events");
    options.app_version = "0.2.0";
    options.client = telemetry_client(options.address);
    return std::make_unique<AnalyticsClient>(options);
  }
  // Each request body is an array of events. How they split into batches depends on timing, so the
  // tests look at the flattened list.
  std::vector<Json> events() {
    std::vector<Json> all;
    for (const auto& request : recorder_.requests()) {
      EXPECT_EQ(request.headers.find("App-Key")->second, "A-EU-0123456789");
      for (auto& event : Json::parse(request.body)) all.push_back(event);
    }
    return all;
  }

  // Declared before the server, so it is destroyed after it: the handler reads this flag.
  std::atomic<bool> stall_{false};
  http::testing::LocalHttpServer recorder_;
};

TEST_F(Analytics, EventsArriveWithTheirPropertiesAndOneSession) {
  auto analytics = client();
  analytics->track("app_launched");
  ASSERT_TRUE(accept_page_usage_event(
      *analytics, Json::parse(R"({"event":"sync_completed","props":{"files":3,"kind":"full"}})")));
  ASSERT_TRUE(
      accept_page_usage_event(*analytics, Json::parse(R"({"event":"setup_completed","props":null})")));
  analytics->track("app_exited");
  // The events are posted from another thread, so reading the recorder before this returns could
  // miss some.
  ASSERT_TRUE(analytics->flush(10s));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0]["eventName"], "app_launched");
  EXPECT_EQ(sent[0]["props"], Json::object());
  EXPECT_EQ(sent[1]["props"], Json::parse(R"({"files":3,"kind":"full"})"));
  EXPECT_EQ(sent[3]["eventName"], "app_exited");
  EXPECT_EQ(sent[0]["sessionId"], sent[3]["sessionId"]);
}

TEST_F(Analytics, ThePagesMalformedEventsAreRefused) {
  auto analytics = client();
  for (const char* bad :
       {R"({})", R"({"event":""})", R"({"event":7})", R"({"event":"x","props":[1]})",
        R"({"event":"x","props":{"nested":{"a":1}}})", R"({"event":"x","props":{"flag":true}})"}) {
    EXPECT_FALSE(accept_page_usage_event(*analytics, Json::parse(bad))) << bad;
  }
  // With nothing queued this returns true at once; had a refused event been queued, it would have
  // reached the recorder by now.
  EXPECT_TRUE(analytics->flush(1s));
  EXPECT_TRUE(recorder_.requests().empty());
}

TEST_F(Analytics, AFlushWaitsNoLongerThanItsLimit) {
  stall_ = true;
  auto analytics = client();
  analytics->track("app_exited");
  const auto start = std::chrono::steady_clock::now();
  // The queue may already be empty here, but the unanswered request keeps the batch in flight, so
  // the wait runs out.
  EXPECT_FALSE(analytics->flush(300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Must come before the client goes out of scope, since its destructor joins the thread that is
  // waiting for this answer.
  stall_ = false;
}

}  // namespace
}  // namespace qb::shell::telemetry
