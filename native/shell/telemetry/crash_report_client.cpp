#include "shell/telemetry/crash_report_client.hpp"

#include <sodium.h>

#include <cstdio>
#include <ctime>

#include "core/signal_stack.hpp"
#include "shell/telemetry/secret_scrubber.hpp"

namespace qb::shell::telemetry {
namespace {

// Reports are small; a message longer than this is cut.
constexpr std::size_t kMaxMessageBytes = std::size_t{8} * 1024;
constexpr std::size_t kMaxQueuedReports = 100;
constexpr std::size_t kMaxReportAnswerBytes = std::size_t{64} * 1024;

double unix_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string bounded(std::string_view text) {
  std::string out = scrub_text(text.substr(0, kMaxMessageBytes));
  return out;
}

}  // namespace

std::string utc_now_text() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  return text;
}

std::string random_id() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

Status send_report(http::Client* client, const ReportAddress& address, const Json& report) {
  if (!client) return fail("no HTTP client");
  http::Request request;
  request.method = "POST";
  request.url = address.reports_url;
  request.headers = {{"Content-Type", "application/json"}, {"X-Report-Key", address.public_key}};
  request.body = to_compact(report);
  request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto response = client->send(request);
  if (!response) return fail(std::move(response.error().message));
  // The answer itself says nothing we use; it is read (within a small cap) to end the exchange.
  if (auto body = (*response)->read_body("crash report", kMaxReportAnswerBytes); !body)
    return fail(std::move(body.error().message));
  if (const int status = (*response)->status(); status < 200 || status > 299) {
    return fail("report refused with status " + std::to_string(status));
  }
  return {};
}

CrashReportClient::CrashReportClient(CrashReportOptions options)
    : options_(std::move(options)), session_id_(random_id()), session_started_(utc_now_text()) {
  if (!enabled()) return;
  if (options_.start_session) enqueue(make_report("session", {{"status", "started"}}));
  sender_ = std::thread([this] { send_loop(); });
}

CrashReportClient::~CrashReportClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (sender_.joinable()) sender_.join();
}

void CrashReportClient::add_breadcrumb(Json breadcrumb) {
  if (!enabled() || !breadcrumb.is_object()) return;
  scrub_json(breadcrumb);
  std::function<void(const Json&)> listener;
  {
    std::lock_guard lock(mutex_);
    breadcrumbs_.push_back(breadcrumb);
    while (breadcrumbs_.size() > kMaxBreadcrumbs) breadcrumbs_.pop_front();
    listener = listener_;
  }
  if (listener) listener(breadcrumb);
}

void CrashReportClient::add_log_breadcrumb(std::string_view target, std::string_view message) {
  if (!enabled()) return;
  add_breadcrumb({{"timestamp", unix_seconds()},
                  {"category", "log"},
                  {"level", "warning"},
                  {"message", bounded(message)},
                  {"data", {{"target", std::string(target)}}}});
}

void CrashReportClient::capture_log_error(std::string_view target, std::string_view message) {
  if (!enabled()) return;
  enqueue(make_report("error",
                      {{"level", "error"}, {"logger", std::string(target)}, {"message", bounded(message)}}));
}

void CrashReportClient::capture_fatal_start_error(std::string_view message) {
  if (!enabled()) return;
  enqueue(
      make_report("error", {{"level", "fatal"}, {"logger", "qb::startup"}, {"message", bounded(message)}}));
}

void CrashReportClient::capture_page_event(Json event) {
  if (!enabled() || !event.is_object()) return;
  scrub_json(event);
  enqueue(make_report("page", {{"level", "error"}, {"event", std::move(event)}}));
}

Json CrashReportClient::breadcrumbs() const {
  std::lock_guard lock(mutex_);
  return Json(std::vector<Json>(breadcrumbs_.begin(), breadcrumbs_.end()));
}

void CrashReportClient::set_breadcrumb_listener(std::function<void(const Json&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

Json CrashReportClient::make_report(std::string_view kind, Json fields) const {
  return assemble_report(kind, std::move(fields), options_.release,
                         {{"id", session_id_}, {"started", session_started_}}, breadcrumbs());
}

Json assemble_report(std::string_view kind, Json fields, const std::string& release, const Json& session,
                     Json breadcrumbs) {
  Json report = std::move(fields);
  report["kind"] = std::string(kind);
  report["release"] = release;
  report["session"] = session;
  report["timestamp"] = utc_now_text();
  report["breadcrumbs"] = std::move(breadcrumbs);
  return report;
}

void CrashReportClient::enqueue(Json report) {
  {
    std::lock_guard lock(mutex_);
    // A storm of errors never grows without bound: the oldest waiting report gives way.
    if (queue_.size() >= kMaxQueuedReports) queue_.pop_front();
    queue_.push_back(std::move(report));
  }
  wake_.notify_all();
}

bool CrashReportClient::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return queue_.empty() && !sending_; });
}

void CrashReportClient::send_loop() {
  const AlternateSignalStack signal_stack;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Json report = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    lock.unlock();
    // A report that cannot be sent is dropped; there is nowhere else to tell about it.
    (void)send_report(options_.client.get(), *options_.address, report);
    lock.lock();
    sending_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace qb::shell::telemetry
