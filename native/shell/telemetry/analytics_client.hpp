#pragma once

// Our own small usage-analytics client: anonymous named events with a few properties, queued and
// posted in batches from a sending thread of its own. It exists only with granted consent.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/json.hpp"
#include "http/http_client.hpp"

namespace qb::shell::telemetry {

struct AnalyticsOptions {
  std::string app_key;
  std::string address;  // where batches of events are posted
  std::string app_version;
  std::shared_ptr<http::Client> client;  // none: nothing is sent
};

class AnalyticsClient {
 public:
  explicit AnalyticsClient(AnalyticsOptions options);
  ~AnalyticsClient();  // stops the sending thread; what is still queued is dropped
  AnalyticsClient(const AnalyticsClient&) = delete;
  AnalyticsClient& operator=(const AnalyticsClient&) = delete;

  // Queues the event; `props` is an object of texts and numbers.
  void track(std::string_view name, Json props = Json::object());
  // Waits until every queued event was sent or failed, at most `limit`; true when none is left.
  bool flush(std::chrono::milliseconds limit);

 private:
  void send_loop();
  void send_batch(const std::vector<Json>& events);

  AnalyticsOptions options_;
  std::string session_id_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Json> queue_;
  bool sending_ = false;
  bool stopping_ = false;
  std::thread sender_;
};

}  // namespace qb::shell::telemetry
