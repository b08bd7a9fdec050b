#pragma once

// Our own small crash and error reporting client. Enabled only with a service address (granted
// consent); disabled, everything handed to it is dropped and nothing leaves the machine.
// Reports go out one by one from a sending thread of its own; each carries the release, the run's
// session and the breadcrumbs kept so far (at most 100, oldest dropped first).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/json.hpp"
#include "http/http_client.hpp"
#include "shell/telemetry/report_address.hpp"

namespace qb::shell::telemetry {

inline constexpr std::size_t kMaxBreadcrumbs = 100;

struct CrashReportOptions {
  std::optional<ReportAddress> address;  // none: disabled
  std::string release;
  std::shared_ptr<http::Client> client;  // none: nothing is sent
  // Sends the start of the application's session (one per run) as the client starts: the
  // service counts sessions to tell how many runs ended in a crash. The application sets it.
  bool start_session = false;
};

class CrashReportClient {
 public:
  explicit CrashReportClient(CrashReportOptions options);
  ~CrashReportClient();  // stops the sending thread; what is still queued is dropped
  CrashReportClient(const CrashReportClient&) = delete;
  CrashReportClient& operator=(const CrashReportClient&) = delete;

  bool enabled() const { return options_.address.has_value(); }
  const std::optional<ReportAddress>& address() const { return options_.address; }
  const std::string& release() const { return options_.release; }
  const std::string& session_id() const { return session_id_; }
  const std::string& session_started() const { return session_started_; }

  // A breadcrumb {timestamp, category, level, message?, data?}, scrubbed of secrets.
  void add_breadcrumb(Json breadcrumb);
  // A warn line of the process's log, kept as a breadcrumb.
  void add_log_breadcrumb(std::string_view target, std::string_view message);
  // An error line of the process's log, sent as an error report.
  void capture_log_error(std::string_view target, std::string_view message);
  // A start-up error that ends the process (exit code 101), sent as a fatal report; the caller
  // flushes before it exits.
  void capture_fatal_start_error(std::string_view message);
  // An error event of the page's own crash-report client, sent as a page report.
  void capture_page_event(Json event);

  Json breadcrumbs() const;
  // Breadcrumbs also go here as they are added (the crash-dump process keeps its own copy).
  void set_breadcrumb_listener(std::function<void(const Json&)> listener);

  // Waits until every queued report was sent or failed, at most `limit`; true when none is left.
  bool flush(std::chrono::milliseconds limit);

  // The report body: kind, release, session, time, the given fields and the breadcrumbs.
  Json make_report(std::string_view kind, Json fields) const;

 private:
  void enqueue(Json report);
  void send_loop();

  CrashReportOptions options_;
  std::string session_id_;
  std::string session_started_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Json> breadcrumbs_;
  std::deque<Json> queue_;
  std::function<void(const Json&)> listener_;
  bool sending_ = false;
  bool stopping_ = false;
  std::thread sender_;
};

// A report body: `fields` with the kind, release, session, time and breadcrumbs added.
Json assemble_report(std::string_view kind, Json fields, const std::string& release, const Json& session,
                     Json breadcrumbs);

// Sends one report now, on the calling thread (the crash-dump process).
Status send_report(http::Client* client, const ReportAddress& address, const Json& report);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of now.
std::string utc_now_text();
// 32 random hexadecimal digits.
std::string random_id();

}  // namespace qb::shell::telemetry
