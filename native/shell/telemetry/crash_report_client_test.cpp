#include "shell/telemetry/crash_report_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "http/testing/local_http_server.hpp"
#include "shell/telemetry/log_bridge.hpp"
#include "shell/telemetry/page_telemetry.hpp"
#include "shell/telemetry/telemetry_settings.hpp"

namespace qb::shell::telemetry {
namespace {

using namespace std::chrono_literals;

TEST(ReportAddress, ReadsKeyHostAndProject) {
  auto address = parse_report_address("https://0123456789abcdef0123456789abcdef@reports.example.com/4507");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->reports_url, "https://reports.example.com/api/4507/reports");
  EXPECT_EQ(address->public_key, "0123456789abcdef0123456789abcdef");
  for (const char* bad : {"", "https://reports.example.com/4507", "ftp://k@h/1", "https://k@h/",
                          "https://k@h/x1", "https://@h/1", "https://k@/1"}) {
    EXPECT_FALSE(parse_report_address(bad)) << bad;
  }
}

class CrashReports : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_.post("/api/7/reports");
    recorder_.start();
  }
  std::shared_ptr<CrashReportClient> client(bool consent) {
    const std::string address = recorder_.url("/7").insert(7, "k@");
    CrashReportOptions options;
    if (consent) options.address = parse_report_address(address);
    options.release = release_name();
    options.client = telemetry_client(address);
    return std::make_shared<CrashReportClient>(options);
  }

  http::testing::LocalHttpServer recorder_;
};

TEST_F(CrashReports, ErrorLinesAreReportedWithTheWarnLinesBeforeThem) {
  auto reports = client(true);
  auto sink = make_log_bridge(reports);
  sink(log::Level::warn, "qb::sync", "[sync] retrying pack.zip");
  sink(log::Level::info, "qb::sync", "never kept");
  sink(log::Level::error, "qb::sync", "[sync] download failed for jane@example.com");
  ASSERT_TRUE(reports->flush(10s));

  const auto requests = recorder_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.find("X-Report-Key")->second, "k");
  auto report = Json::parse(requests[0].body);
  EXPECT_EQ(report["kind"], "error");
  EXPECT_EQ(report["logger"], "qb::sync");
  EXPECT_EQ(report["message"], "[sync] download failed for [redacted]");
  EXPECT_EQ(report["release"], "quillbox@0.1.0");
  ASSERT_EQ(report["breadcrumbs"].size(), 1u);
  EXPECT_EQ(report["breadcrumbs"][0]["message"], "[sync] retrying pack.zip");
  EXPECT_EQ(report["breadcrumbs"][0]["level"], "warning");
}

TEST_F(CrashReports, TheSessionStartsWithTheClientAndAFatalStartErrorIsReported) {
  const std::string address = recorder_.url("/7").insert(7, "k@");
  CrashReportOptions options{parse_report_address(address), release_name(), telemetry_client(address), true};
  auto reports = std::make_shared<CrashReportClient>(options);
  reports->capture_fatal_start_error("the application cannot be built: token=abc123");
  ASSERT_TRUE(reports->flush(10s));
  const auto requests = recorder_.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto session = Json::parse(requests[0].body);
  EXPECT_EQ(session["kind"], "session");
  EXPECT_EQ(session["status"], "started");
  EXPECT_EQ(session["session"]["id"], reports->session_id());
  EXPECT_EQ(session["session"]["started"], reports->session_started());
  auto fatal = Json::parse(requests[1].body);
  EXPECT_EQ(fatal["kind"], "error");
  EXPECT_EQ(fatal["level"], "fatal");
  EXPECT_EQ(fatal["message"], "the application cannot be built: token=[redacted]");
  EXPECT_EQ(fatal["session"]["id"], reports->session_id());

  // Without consent neither leaves the machine.
  options.address.reset();
  auto off = std::make_shared<CrashReportClient>(options);
  off->capture_fatal_start_error("the application cannot be built");
  EXPECT_TRUE(off->flush(1s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(recorder_.requests().size(), 2u);
}

TEST_F(CrashReports, KeepsTheLastHundredBreadcrumbs) {
  auto reports = client(true);
  for (int i = 0; i < 150; ++i) reports->add_log_breadcrumb("qb", "crumb " + std::to_string(i));
  const auto crumbs = reports->breadcrumbs();
  ASSERT_EQ(crumbs.size(), kMaxBreadcrumbs);
  EXPECT_EQ(crumbs.front()["message"], "crumb 50");
  EXPECT_EQ(crumbs.back()["message"], "crumb 149");
}

TEST_F(CrashReports, ThePagesEventsAndBreadcrumbsPassScrubbed) {
  auto reports = client(true);
  ASSERT_TRUE(accept_page_breadcrumb(
      *reports,
      Json::parse(
          R"({"breadcrumb":{"timestamp":1,"category":"ui.click","level":"info","message":"button#sync"}})")));
  ASSERT_TRUE(
      accept_page_envelope(*reports, Json::parse(R"({"envelope":{"event_id":"e1","platform":"javascript",
      "exception":{"values":[{"type":"Error","value":"boom"}]},"extra":{"password":"p"}}})")));
  for (const char* bad : {R"({})", R"({"envelope":"text"})", R"([])"}) {
    EXPECT_FALSE(accept_page_envelope(*reports, Json::parse(bad))) << bad;
    EXPECT_FALSE(accept_page_breadcrumb(*reports, Json::parse(bad))) << bad;
  }
  ASSERT_TRUE(reports->flush(10s));
  const auto requests = recorder_.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto report = Json::parse(requests[0].body);
  EXPECT_EQ(report["kind"], "page");
  EXPECT_EQ(report["event"]["event_id"], "e1");
  EXPECT_EQ(report["event"]["extra"]["password"], "[redacted]");
  EXPECT_EQ(report["breadcrumbs"][0]["category"], "ui.click");
}

TEST_F(CrashReports, WithoutConsentNothingIsKeptOrSent) {
  auto reports = client(false);
  EXPECT_FALSE(reports->enabled());
  auto sink = make_log_bridge(reports);
  sink(log::Level::warn, "qb", "warned");
  sink(log::Level::error, "qb", "failed");
  EXPECT_TRUE(accept_page_envelope(*reports, Json::parse(R"({"envelope":{"event_id":"e"}})")));
  EXPECT_TRUE(reports->flush(1s));
  EXPECT_TRUE(reports->breadcrumbs().empty());
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(recorder_.requests().empty());
}

}  // namespace
}  // namespace qb::shell::telemetry
