#pragma once

// A plain-HTTP server on 127.0.0.1 for the tests of the shell's clients; it records every request
// it receives.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qb::shell::http::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;
};

class LocalHttpServer {
 public:
  LocalHttpServer() {
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back({request.method, request.path, request.body, request.headers});
      arrived_.notify_all();
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LocalHttpServer() { stop(); }

  httplib::Server& routes() { return server_; }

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
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace qb::shell::http::testing
