#pragma once

// A plain-HTTP server on 127.0.0.1 for the tests of the HTTP client's users (the updater, crash
// reports, usage events); it records every request it receives.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qb::http::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;
};

class LocalHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LocalHttpServer() = default;
  ~LocalHttpServer() { stop(); }

  // Routes whose requests are recorded (body included) before `handler` answers them.
  void get(const std::string& path, Handler handler) { server_.Get(path, recorded(std::move(handler))); }
  void post(const std::string& path, Handler handler = answer_ok) {
    server_.Post(path, recorded(std::move(handler)));
  }

  // Binds to a free port on 127.0.0.1 and serves on a thread of its own.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<RecordedRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits until `count` requests arrived or `limit` passed; answers what arrived.
  std::vector<RecordedRequest> wait_for(std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  static void answer_ok(const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  }
  httplib::Server::Handler recorded(Handler handler) {
    return
        [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
          {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.method, request.path, request.body, request.headers});
            arrived_.notify_all();
          }
          handler(request, response);
        };
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace qb::http::testing
