#pragma once

// A fake of the marketplace's web site and API on 127.0.0.1, for tests and by hand
// (`qb_fake_marketplace`). It speaks what the app uses of the service:
//   GET  /login                                   sign-in page: PHPSESSID cookie, form with
//                                                 the "_csrf_token" field
//   POST /login_check                             form "_username", "_password", "_csrf_token"
//                                                 with the page's cookie: 302 to "{origin}/" and
//                                                 a new PHPSESSID, or 302 to "{origin}/login"
//   GET  /api/data-library/objectPreviews         the library listing (JSON array)
//   GET  /api/data-library/myObjects/{id}/downloadables
//   GET  /api/v2/objects/{originalId}             object details
//   GET  /download/{numericId}?archive_id={id}    ZIP archive
//   GET  /download/{numericId}                    the object's archive without an id
//   GET  /download/{numericId}?file_id={id}       single file
//   GET  /download/pdf/{id}/original              PDF
// API and download routes need a signed-in session cookie (else 401 with a JSON error).
// Per-route faults replace or disturb answers; every request is logged.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync/fake_marketplace/fake_library.hpp"
#include "sync/fake_marketplace/wire_server.hpp"

namespace qb::fake {

struct FakeAccount {
  std::string email = "reader@example.com";
  std::string password = "open sesame";
};

// How an answer of one route is changed. Unset members leave the normal answer as it is.
struct Fault {
  std::optional<int> status;
  std::string reason;  // a reason phrase of one's own
  std::optional<std::string> body;
  // Raw header lines (bytes as given, e.g. "Set-Cookie: a=b" or bytes >= 0x80), added after the
  // normal ones, or instead of them with `replace_headers`.
  std::vector<std::string> header_lines;
  bool replace_headers = false;
  std::chrono::milliseconds latency{0};
  // Answers only once this file exists, so a test holds transfers in flight for as long as it
  // needs instead of guessing a latency that a loaded machine may outrun.
  std::string wait_for_file;
  bool hang_before_head = false;
  std::optional<std::size_t> stall_after;
  std::optional<std::size_t> close_after;
  std::optional<std::int64_t> declared_length;
  bool no_content_length = false;
  bool chunked = false;
  // How many requests it applies to; negative: every one.
  int times = -1;
};

// Parses "status:503,reason:Busy,latency:200,stall:100,close:100,length:5,nolength,chunked,
// hang,times:2,body:TEXT,header:RAW,wait:FILE" (body, header and wait take the rest of the text).
Result<Fault> parse_fault(std::string_view spec);

struct LoggedRequest {
  std::string method;
  std::string target;
  std::vector<WireHeader> headers;
  std::string body;
};

class FakeMarketplace {
 public:
  FakeMarketplace(FakeLibrary library, FakeAccount account = {});
  ~FakeMarketplace();

  Status start();
  void stop();
  // "http://127.0.0.1:{port}", no trailing slash.
  std::string origin() const;
  std::uint16_t port() const { return server_.port(); }
  std::size_t connections_accepted() const { return server_.connections_accepted(); }

  // `route` is an exact path ("/login") or a prefix ending in "*" ("/download/*"). Faults of a
  // route apply in the order added; one whose count is used up no longer applies.
  void add_fault(std::string route, Fault fault);
  void clear_faults();

  // A session that the sign-in form accepts, with its form token: for tests that serve a sign-in
  // page of their own.
  std::pair<std::string, std::string> issue_session();
  // A session that is already signed in, for tests of the API routes.
  std::string signed_in_session();

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(std::string_view path) const;
  // Called for every request as it arrives (the executable prints them).
  void on_request(std::function<void(const LoggedRequest&)> listener);

 private:
  struct Session {
    std::string csrf;
    bool signed_in = false;
  };

  WireResponse handle(const WireRequest& request);
  WireResponse route(const WireRequest& request);
  WireResponse login_page(const WireRequest& request);
  WireResponse login_check(const WireRequest& request);
  WireResponse download(const WireRequest& request);
  bool signed_in(const WireRequest& request);
  std::optional<Fault> take_fault(const std::string& path);
  std::int64_t archive_size(const FakeObject& object, const FakeArchive& archive);
  Result<std::string> archive_bytes(const FakeObject& object, const FakeArchive& archive);
  std::string new_token();

  FakeLibrary library_;
  FakeAccount account_;
  WireServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, Session> sessions_;
  std::vector<std::pair<std::string, Fault>> faults_;
  std::vector<LoggedRequest> log_;
  std::function<void(const LoggedRequest&)> listener_;
  std::map<const FakeArchive*, std::string> zips_;
  std::uint64_t token_counter_ = 0;
};

}  // namespace qb::fake
