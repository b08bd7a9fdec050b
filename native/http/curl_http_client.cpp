#include "http/curl_http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

namespace qb::http {

namespace {

// The longest a wait sleeps before it looks at the deadline again; a cancel wakes it earlier.
constexpr int kPollSliceMs = 1000;
// The most body bytes a response holds before the caller takes them.
constexpr std::size_t kMaxPendingBytes = std::size_t{64} * 1024;

std::unexpected<Error> transport_failure(std::string text) {
  return fail(ErrorCode::transport, std::move(text));
}

std::unexpected<Error> cancelled_failure() { return fail(ErrorCode::cancelled, std::string(kCancelledText)); }

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer slot: a multi handle with its connection cache and the easy handle it drives.
// A slot serves one request at a time; the connections it keeps open serve the next request.
struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Slot() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

class SlotPool {
 public:
  std::unique_ptr<Slot> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto slot = std::move(idle_.back());
        idle_.pop_back();
        return slot;
      }
    }
    auto slot = std::make_unique<Slot>();
    if (!slot->multi || !slot->easy) return nullptr;
    return slot;
  }
  void give_back(std::unique_ptr<Slot> slot) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(slot));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  bool append(const std::string& line) {
    auto* grown = curl_slist_append(list, line.c_str());
    if (!grown) return false;
    list = grown;
    return true;
  }
};

class CurlResponse final : public Response {
 public:
  CurlResponse(std::shared_ptr<SlotPool> pool, std::unique_ptr<Slot> slot, const ClientOptions& options,
               CancellationToken token)
      : pool_(std::move(pool)), slot_(std::move(slot)), options_(options), token_(std::move(token)) {
    error_[0] = '\0';
  }

  ~CurlResponse() override {
    on_cancel_.reset();
    if (added_) curl_multi_remove_handle(slot_->multi, slot_->easy);
    // Drops the pointers into this response (error buffer, header list, callbacks); the open
    // connections stay in the slot's cache.
    curl_easy_reset(slot_->easy);
    // An unfinished transfer's connection is closed by the removal; the slot itself is reusable.
    pool_->give_back(std::move(slot_));
  }

  Status start(const Request& request) {
    CURL* easy = slot_->easy;
    curl_easy_reset(easy);
    deadline_ = request.deadline;
    bool has_accept = false, has_agent = false;
    for (const auto& header : request.headers) {
      has_accept = has_accept || same_header_name(header.name, "Accept");
      has_agent = has_agent || same_header_name(header.name, "User-Agent");
      // A value with a line break would smuggle a header of its own.
      if (header.value.find_first_of("\r\n") != std::string::npos ||
          header.name.find_first_of("\r\n:") != std::string::npos) {
        return transport_failure("invalid header in request");
      }
      if (!request_headers_.append(header.name + ": " + header.value))
        return transport_failure("out of memory");
    }
    if (!has_agent && !request_headers_.append("User-Agent: " + std::string(kUserAgent)))
      return transport_failure("out of memory");
    // An empty value removes the header libcurl would add by itself.
    if (!has_accept && !request_headers_.append("Accept:")) return transport_failure("out of memory");
    if (!request_headers_.append("Expect:")) return transport_failure("out of memory");

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    const char* protocols = options_.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(clamp_connect_timeout(options_.connect_timeout_ms)));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_limit.count()));
    if (options_.max_redirects > 0) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers_.list);
    if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    } else if (request.method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_);

    if (curl_multi_add_handle(slot_->multi, easy) != CURLM_OK)
      return transport_failure("the transfer could not be started");
    added_ = true;
    CURLM* multi = slot_->multi;
    on_cancel_.emplace(token_, [multi] { curl_multi_wakeup(multi); });

    if (auto ok = drive([this] { return head_done_; }); !ok) return ok;
    // A transfer that broke after its head answers with that head; the body reports the break.
    if (!head_done_ && done_ && result_ != CURLE_OK) return std::unexpected(transfer_error());
    head_done_ = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      content_length_ = static_cast<std::int64_t>(length);
    }
    return {};
  }

  int status() const override { return status_; }
  const std::vector<Header>& headers() const override { return headers_; }
  std::optional<std::int64_t> content_length() const override { return content_length_; }

  Result<std::string> next_chunk() override {
    if (pending_.empty() && paused_) {
      // Resuming may hand over the held-back piece at once, from inside this call.
      paused_ = false;
      if (auto code = curl_easy_pause(slot_->easy, CURLPAUSE_CONT); code != CURLE_OK) {
        return failed({ErrorCode::transport, curl_easy_strerror(code)});
      }
    }
    if (pending_.empty() && !done_) {
      if (auto ok = drive([this] { return !pending_.empty(); }); !ok) return failed(std::move(ok.error()));
    }
    if (!pending_.empty()) return std::exchange(pending_, std::string());
    if (result_ != CURLE_OK) return failed(transfer_error());
    return std::string();
  }

  // A request whose token was cancelled fails as cancelled whatever broke at the same moment:
  // its caller asked it to stop, so the break is the stop's doing or no longer matters.
  std::unexpected<Error> failed(Error error) const {
    if (token_.stop_requested()) return cancelled_failure();
    return std::unexpected(std::move(error));
  }

 private:
  // Runs the transfer until `ready` holds or it ends, sleeping in the socket wait in between.
  template <class Ready>
  Status drive(Ready ready) {
    while (!ready() && !done_) {
      if (token_.stop_requested()) return cancelled_failure();
      int running = 0;
      if (auto code = curl_multi_perform(slot_->multi, &running); code != CURLM_OK) {
        return transport_failure(curl_multi_strerror(code));
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(slot_->multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          done_ = true;
          result_ = message->data.result;
        }
      }
      if (ready() || done_) break;
      int wait_ms = kPollSliceMs;
      if (deadline_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(ErrorCode::deadline, std::string(kDeadlineText));
        wait_ms = static_cast<int>(std::min<std::int64_t>(wait_ms, left.count()));
      }
      if (token_.stop_requested()) return cancelled_failure();
      if (auto code = curl_multi_poll(slot_->multi, nullptr, 0, wait_ms, nullptr); code != CURLM_OK) {
        return transport_failure(curl_multi_strerror(code));
      }
    }
    if (done_ && !head_done_ && result_ == CURLE_OK) head_done_ = true;
    return {};
  }

  Error transfer_error() const {
    std::string text = error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(result_));
    // The only protocol such a client leaves out is plain http: here a redirect to it.
    if (options_.https_only && result_ == CURLE_UNSUPPORTED_PROTOCOL) return {ErrorCode::https_only, text};
    return {ErrorCode::transport, text};
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlResponse*>(self_ptr);
    std::string_view line(data, size * count);
    if (self->head_done_) return size * count;  // trailers of a chunked body
    if (line.starts_with("HTTP/")) {
      // A new response begins (after an interim or a followed redirect): only the last counts.
      self->headers_.clear();
      self->has_location_ = false;
      auto space = line.find(' ');
      int status = 0;
      if (space != std::string_view::npos) {
        auto digits = line.substr(space + 1, 3);
        std::from_chars(digits.data(), digits.data() + digits.size(), status);
      }
      self->status_ = status;
      return size * count;
    }
    if (line == "\r\n" || line == "\n") {
      bool interim = self->status_ >= 100 && self->status_ < 200;
      bool followed = self->options_.max_redirects > 0 && self->status_ >= 300 && self->status_ < 400 &&
                      self->has_location_;
      if (!interim && !followed) self->head_done_ = true;
      return size * count;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (same_header_name(name, "Location")) self->has_location_ = true;
    self->headers_.push_back({std::string(name), std::string(value)});
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlResponse*>(self_ptr);
    self->head_done_ = true;
    // Holds back what does not fit: the body is handed over in bounded pieces, never gathered.
    if (!self->pending_.empty() && self->pending_.size() + size * count > kMaxPendingBytes) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->pending_.append(data, size * count);
    return size * count;
  }

  std::shared_ptr<SlotPool> pool_;
  std::unique_ptr<Slot> slot_;
  ClientOptions options_;
  CancellationToken token_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  CurlList request_headers_;
  char error_[CURL_ERROR_SIZE];
  bool added_ = false;
  bool head_done_ = false;
  bool has_location_ = false;
  bool done_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  std::vector<Header> headers_;
  std::optional<std::int64_t> content_length_;
  std::string pending_;
  // Last, so it is unregistered before anything the wake-up touches goes away.
  std::optional<OnCancel> on_cancel_;
};

class CurlClient final : public Client {
 public:
  explicit CurlClient(const ClientOptions& options)
      : options_(options), pool_(std::make_shared<SlotPool>()) {}

  Result<std::unique_ptr<Response>> send(const Request& request, CancellationToken token) override {
    if (token.stop_requested()) return cancelled_failure();
    // Refused here with a text of our own; a redirect to plain http is refused by the transfer.
    if (options_.https_only && !request.url.starts_with("https://"))
      return fail(ErrorCode::https_only, std::string(kHttpsOnlyText));
    auto slot = pool_->take();
    if (!slot) return transport_failure("the HTTP client could not be set up");
    auto response = std::make_unique<CurlResponse>(pool_, std::move(slot), options_, std::move(token));
    if (auto ok = response->start(request); !ok) return response->failed(std::move(ok.error()));
    return std::unique_ptr<Response>(std::move(response));
  }

 private:
  ClientOptions options_;
  std::shared_ptr<SlotPool> pool_;
};

}  // namespace

qb::Result<std::shared_ptr<Client>> make_curl_client(const ClientOptions& options) {
  init_curl_once();
  if (!curl_version_info(CURLVERSION_NOW)) return qb::fail("libcurl is not available");
  return std::shared_ptr<Client>(std::make_shared<CurlClient>(options));
}

}  // namespace qb::http
