/*
 * Runs one HTTP request on a fresh libcurl easy handle and passes the answer to the caller's two
 * callbacks as it arrives. A Transfer on the stack of stream() carries the state between them:
 * on_header notes the length, and on_body calls on_start before the first piece, then on_chunk for
 * each piece. A callback's failure text waits in the Transfer, since libcurl itself can only be
 * told to stop, and stream() returns it once the transfer has ended.
 */
#include "shell/http/curl_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

namespace qb::shell::http {
namespace {

// Transports may be built on several threads; call_once lets one initialise libcurl while the
// others wait.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Plain decimal digits only; anything else counts as no length.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // "42" gives 42; "42x" stops early at the x and a number beyond 64 bits sets ec, so both count
  // as no length.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Transfer {
  CURL* curl = nullptr;
  const ResponseStart* on_start = nullptr;
  const ResponseChunk* on_chunk = nullptr;
  std::optional<std::uint64_t> content_length;
  bool started = false;
  std::string failure;

  // Calls on_start at most once, even if it fails, because the flag is set first. Waiting for the
  // first body piece or the end of the transfer keeps followed redirects from being reported.
  Status start() {
    if (started) return {};
    started = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return (*on_start)(status, content_length);
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each response of a redirect chain starts with its status line; only the last one counts.
  if (line.starts_with("HTTP/")) transfer->content_length.reset();
  // The prefix is 15 characters long; the rest still ends in CR LF, which parse_length trims.
  if (iequals_prefix(line, "content-length:")) transfer->content_length = parse_length(line.substr(15));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (auto started = transfer->start(); !started) {
    transfer->failure = started.error();
    return CURL_WRITEFUNC_ERROR;
  }
  auto taken = (*transfer->on_chunk)(std::span(reinterpret_cast<const std::byte*>(data), size * count));
  if (!taken) {
    transfer->failure = taken.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

}  // namespace

CurlTransport::CurlTransport(CurlOptions options) : options_(std::move(options)) { global_init(); }

Status CurlTransport::stream(const Request& request, const ResponseStart& on_start,
                             const ResponseChunk& on_chunk) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("cannot create an HTTP request");
  struct curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    std::string line = name;
    line += ": ";
    line += value;
    raw_headers = curl_slist_append(raw_headers, line.c_str());
  }
  // libcurl keeps only a pointer to this list, so it must live until the transfer ends.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, &curl_slist_free_all);

  Transfer transfer;
  transfer.curl = curl.get();
  transfer.on_start = &on_start;
  transfer.on_chunk = &on_chunk;
  CURL* h = curl.get();
  const char* protocols = options_.allow_plain_http ? "http,https" : "https";
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // A transfer that moves nothing for the whole time-out has stalled.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl counts whole seconds here and takes 0 as no limit: 30,000 ms gives 30, while 500 ms
  // would give 0 and is raised to 1.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, static_cast<long>(request.timeout.count() / 1000)));
  if (request.total_timeout)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so `request` must stay unchanged during the transfer. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  // Checked before `code`: a callback that stops the transfer also makes libcurl report a write
  // error, whose general text would hide the callback's own.
  if (!transfer.failure.empty()) return fail(transfer.failure);
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  // A body-less answer never reached the body callback.
  return transfer.start();
}

}  // namespace qb::shell::http
