/*
 * Queues usage events in memory and posts them as JSON arrays from one background thread. Callers
 * of track() add to the queue under the mutex and wake that thread, which moves a batch out,
 * releases the mutex for the HTTP request and takes it again afterwards. flush() waits on a second
 * condition variable until the queue is empty and no batch is on its way.
 */
#include "shell/telemetry/analytics_client.hpp"

#include <vector>

#include "core/signal_stack.hpp"
#include "shell/telemetry/crash_report_client.hpp"

namespace qb::shell::telemetry {
namespace {

constexpr std::size_t kMaxQueuedEvents = 1000;
constexpr std::size_t kBatchSize = 25;
constexpr std::size_t kMaxAnswerBytes = std::size_t{64} * 1024;

}  // namespace

// The thread starts inside the initializer list. That works because sender_ is the last member
// declared: the mutex, queue and flags it uses exist by then.
AnalyticsClient::AnalyticsClient(AnalyticsOptions options)
    : options_(std::move(options)), session_id_(random_id()), sender_([this] { send_loop(); }) {}

AnalyticsClient::~AnalyticsClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  sender_.join();
}

void AnalyticsClient::track(std::string_view name, Json props) {
  Json event = {{"timestamp", utc_now_text()},
                {"sessionId", session_id_},
                {"eventName", std::string(name)},
                {"systemProps",
                 {{"osName", "Linux"}, {"appVersion", options_.app_version}, {"sdkVersion", "quillbox"}}},
                {"props", props.is_object() ? std::move(props) : Json::object()}};
  {
    std::lock_guard lock(mutex_);
    // A full queue gives up its oldest event, so with 1000 waiting the next one pushes out the
    // first.
    if (queue_.size() >= kMaxQueuedEvents) queue_.pop_front();
    queue_.push_back(std::move(event));
  }
  wake_.notify_all();
}

bool AnalyticsClient::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return queue_.empty() && !sending_; });
}

void AnalyticsClient::send_batch(const std::vector<Json>& events) {
  http::Request request;
  request.method = "POST";
  request.url = options_.address;
  request.headers = {{"Content-Type", "application/json"}, {"App-Key", options_.app_key}};
  request.body = to_compact(Json(events));
  request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Usage events are best effort: a batch that fails is dropped.
  if (!options_.client) return;
  if (auto response = options_.client->send(request))
    (void)(*response)->read_body("usage events", kMaxAnswerBytes);
}

void AnalyticsClient::send_loop() {
  const AlternateSignalStack signal_stack;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::vector<Json> batch;
    // Sixty waiting events go out as 25, 25 and 10.
    while (!queue_.empty() && batch.size() < kBatchSize) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    // Set before the mutex is released: the batch has already left the queue, so an empty queue
    // alone would let flush() return true in the middle of a request.
    sending_ = true;
    lock.unlock();
    send_batch(batch);
    lock.lock();
    sending_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace qb::shell::telemetry
