/*
 * Answers sign-in, listing, detail and download requests from an in-memory library. The wire
 * server passes a request to handle(), which logs it, tells the listener, lets route() build the
 * normal answer and then applies at most one stored fault to it. Sessions, faults, the log, the
 * listener, built ZIPs and the token counter share one non-recursive mutex, so code holding it
 * must not call a method that locks it again. The library is only read after construction, so
 * lookups in it go without the lock.
 */
#include "sync/fake_marketplace/fake_marketplace.hpp"

#include <charconv>
#include <random>

namespace qb::fake {

namespace {

constexpr std::string_view kJson = "Content-Type: application/json";

// Builds an answer with exactly one header line; lengths and framing are left to the wire server
// unless a fault sets them.
WireResponse json_answer(int status, const Json& document) {
  WireResponse response;
  response.status = status;
  response.header_lines = {std::string(kJson)};
  response.body = to_compact(document);
  return response;
}

WireResponse unauthorized() { return json_answer(401, Json{{"error", "Authentication required"}}); }
WireResponse not_found() { return json_answer(404, Json{{"error", "Not found"}}); }

// Returns -1 for a character that is no hex digit, which percent_decode() uses to tell a real
// escape from a stray "%".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "%41" into "A" and copies a broken or cut-off escape such as "%4" or "%zz" unchanged
// instead of failing. `plus_is_space` is for form bodies and query strings; in a path a "+" stands
// for itself.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (plus_is_space && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at "&" first and decodes afterwards, so an escaped "%26" or "%3D" stays part of its key
// or value. "a=1&b" gives a → "1" and b → "".
std::map<std::string, std::string> parse_pairs(std::string_view text) {
  std::map<std::string, std::string> pairs;
  while (!text.empty()) {
    auto amp = text.find('&');
    auto pair = text.substr(0, amp);
    auto eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    std::string value =
        eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
    // emplace() keeps the value already there, so the first of several equal keys wins.
    pairs.emplace(std::move(key), std::move(value));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return pairs;
}

// Walks the cookie header piece by piece, so other cookies may stand before the session's. In
// "a=b; PHPSESSID=x" the second piece loses its leading space and yields "x". The name is matched
// with its case.
std::optional<std::string> session_cookie(const WireRequest& request) {
  auto cookie = request.header("Cookie");
  if (!cookie) return std::nullopt;
  std::string_view text = *cookie;
  while (!text.empty()) {
    auto semi = text.find(';');
    auto part = text.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // 10 is the length of "PHPSESSID=".
    if (part.starts_with("PHPSESSID=")) return std::string(part.substr(10));
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

// Accepts a decimal number only if it fills the whole text: "12" and "-3" pass, while "", "12x",
// "+5", " 5" and values beyond 64 bits give nullopt. Callers turn nullopt into a 404 or a refused
// fault.
std::optional<std::int64_t> to_integer(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Offers the file as "download" or "download.pdf" whatever its real name is; `file_name` only
// decides the ending.
WireResponse file_answer(std::string bytes, std::string_view content_type, std::string_view file_name) {
  WireResponse response;
  response.header_lines = {"Content-Type: " + std::string(content_type),
                           "Content-Disposition: attachment; filename=\"download" +
                               std::string(file_name.ends_with(".pdf") ? ".pdf" : "") + "\""};
  response.body = std::move(bytes);
  return response;
}

}  // namespace

// Reads the spec item by item from the left. "status:503,times:2" sets status 503 for two
// requests, and a later item with the same key overwrites an earlier one. An unknown key fails the
// whole spec.
Result<Fault> parse_fault(std::string_view spec) {
  Fault fault;
  while (!spec.empty()) {
    auto comma = spec.find(',');
    auto item = spec.substr(0, comma);
    auto colon = item.find(':');
    auto key = item.substr(0, colon);
    if (key == "body" || key == "header" || key == "wait") {
      // Takes the rest of the spec, commas included.
      auto value = colon == std::string_view::npos ? std::string_view() : spec.substr(colon + 1);
      // The item starts where `spec` starts, so the colon's position holds in both. That is how
      // "body:a,b" yields "a,b" although the item ends at the comma. As the loop stops here, one
      // spec carries at most one of body, header and wait.
      if (key == "body") {
        fault.body = std::string(value);
      } else if (key == "wait") {
        if (value.empty()) return fail("fault \"wait\" needs a file");
        fault.wait_for_file = std::string(value);
      } else {
        fault.header_lines.emplace_back(value);
      }
      break;
    }
    std::string_view value = colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1);
    // Tried for whatever value is there, but a missing number matters only for the keys checked
    // below; "reason:Busy" simply leaves it unset.
    auto number = to_integer(value);
    auto need_number = [&]() -> Status {
      if (!number || *number < 0) return fail("fault \"" + std::string(key) + "\" needs a number");
      return {};
    };
    // The branches below dereference `number` unchecked, so a new numeric key must be added to
    // this list too. Negative values are refused, so a spec asks for an unlimited fault by leaving
    // "times" out.
    if (key == "status" || key == "latency" || key == "stall" || key == "close" || key == "length" ||
        key == "times") {
      if (auto ok = need_number(); !ok) return fail(std::move(ok.error()));
    }
    if (key == "status") {
      fault.status = static_cast<int>(*number);
    } else if (key == "reason") {
      fault.reason = std::string(value);
    } else if (key == "latency") {
      fault.latency = std::chrono::milliseconds(*number);
    } else if (key == "stall") {
      fault.stall_after = static_cast<std::size_t>(*number);
    } else if (key == "close") {
      fault.close_after = static_cast<std::size_t>(*number);
    } else if (key == "length") {
      fault.declared_length = *number;
    } else if (key == "times") {
      fault.times = static_cast<int>(*number);
    } else if (key == "nolength") {
      fault.no_content_length = true;
    } else if (key == "chunked") {
      fault.chunked = true;
    } else if (key == "hang") {
      fault.hang_before_head = true;
    } else if (key == "replace") {
      fault.replace_headers = true;
    } else {
      return fail("unknown fault \"" + std::string(key) + "\"");
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return fault;
}

FakeMarketplace::FakeMarketplace(FakeLibrary library, FakeAccount account)
    : library_(std::move(library)), account_(std::move(account)) {}

// The mutex, sessions and log are declared after the server and so are destroyed before it.
// Stopping first keeps handle() from being called on members that are already gone.
FakeMarketplace::~FakeMarketplace() { stop(); }

Status FakeMarketplace::start() {
  // The handler captures `this`, so the object must outlive the running server.
  return server_.start([this](const WireRequest& request) { return handle(request); });
}

void FakeMarketplace::stop() { server_.stop(); }

// Needs a started server, since the port comes from it. It takes no lock, which is why
// login_check() may call it while holding the mutex.
std::string FakeMarketplace::origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

void FakeMarketplace::add_fault(std::string route, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.emplace_back(std::move(route), std::move(fault));
}

void FakeMarketplace::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// Mixes a random number with the counter, writes it in base 36 and appends the counter. A 64-bit
// value needs at most 13 digits in base 36, so the buffer is ample.
std::string FakeMarketplace::new_token() {
  // Called with the mutex held.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char text[40];
  auto end = std::to_chars(text, text + sizeof text, random() ^ ++token_counter_, 36).ptr;
  return std::string(text, end) + std::to_string(token_counter_);
}

// Stores the session as not yet signed in; posting the returned id and form token with the
// account's credentials to /login_check signs it in.
std::pair<std::string, std::string> FakeMarketplace::issue_session() {
  std::lock_guard lock(mutex_);
  std::string id = new_token();
  std::string csrf = new_token();
  sessions_[id] = {csrf, false};
  return {id, csrf};
}

std::string FakeMarketplace::signed_in_session() {
  std::lock_guard lock(mutex_);
  std::string id = new_token();
  // The form token is stored but not returned, as a signed-in session needs only its cookie.
  sessions_[id] = {new_token(), true};
  return id;
}

std::vector<LoggedRequest> FakeMarketplace::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller's list does not change while requests keep
  // arriving.
  return log_;
}

std::vector<LoggedRequest> FakeMarketplace::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<LoggedRequest> matching;
  for (const auto& request : log_) {
    // Compares the part before "?" as it was sent, without decoding: "/download/12?file_id=5"
    // matches "/download/12". Without a "?", find() gives npos and the whole target is compared.
    if (std::string_view(request.target).substr(0, request.target.find('?')) == path)
      matching.push_back(request);
  }
  return matching;
}

void FakeMarketplace::on_request(std::function<void(const LoggedRequest&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// Returns a copy of the first matching fault that still has uses left and counts that use. With a
// times:1 fault and then an unlimited one on the same route, the first request gets the former and
// later ones the latter. An unlimited fault hides those added after it for the same route.
std::optional<Fault> FakeMarketplace::take_fault(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto& [route, fault] : faults_) {
    bool matches = route.ends_with('*')
                       ? path.starts_with(std::string_view(route).substr(0, route.size() - 1))
                       : path == route;
    // A count of 0 means used up, or switched off from the start by "times:0".
    if (!matches || fault.times == 0) continue;
    // Negative counts are left alone, so such a fault lasts until clear_faults().
    if (fault.times > 0) --fault.times;
    return fault;
  }
  return std::nullopt;
}

WireResponse FakeMarketplace::handle(const WireRequest& request) {
  std::function<void(const LoggedRequest&)> listener;
  LoggedRequest logged{request.method, request.target, request.headers, request.body};
  {
    std::lock_guard lock(mutex_);
    log_.push_back(logged);
    // Copied so that it runs after the lock is released; a listener that calls requests() would
    // otherwise block on the mutex.
    listener = listener_;
  }
  if (listener) listener(logged);

  // The normal answer is built first even when a fault replaces it, so its side effects remain: a
  // status:500 on /login_check still signs the user in and retires the old session id.
  WireResponse response = route(request);
  auto fault = take_fault(request.path());
  if (!fault) return response;
  if (fault->status) response.status = *fault->status;
  response.reason = fault->reason;
  if (fault->body) response.body = *fault->body;
  // Clearing comes before adding, so the fault's own header lines survive "replace".
  if (fault->replace_headers) response.header_lines.clear();
  for (const auto& line : fault->header_lines) response.header_lines.push_back(line);
  response.latency = fault->latency;
  response.wait_for_file = fault->wait_for_file;
  response.hang_before_head = fault->hang_before_head;
  response.stall_after = fault->stall_after;
  response.close_after = fault->close_after;
  response.declared_length = fault->declared_length;
  if (fault->no_content_length) response.length = WireResponse::Length::absent;
  // Comes after the no-length case, so chunked wins when a fault sets both.
  if (fault->chunked) response.length = WireResponse::Length::chunked;
  return response;
}

// A session issued by the login page exists before sign-in, so finding the id is not enough; its
// flag must be set as well.
bool FakeMarketplace::signed_in(const WireRequest& request) {
  auto id = session_cookie(request);
  if (!id) return false;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(*id);
  return it != sessions_.end() && it->second.signed_in;
}

// Checks the session before looking anything up, so an unknown id without a session gives 401, not
// 404. Only the two login routes look at the method; /login with another method falls through to
// the HTML 404 at the end.
WireResponse FakeMarketplace::route(const WireRequest& request) {
  const std::string path = request.path();
  if (path == "/login" && request.method == "GET") return login_page(request);
  if (path == "/login_check" && request.method == "POST") return login_check(request);

  constexpr std::string_view kObjects = "/api/data-library/myObjects/";
  constexpr std::string_view kDetails = "/api/v2/objects/";
  if (path == "/api/data-library/objectPreviews") {
    if (!signed_in(request)) return unauthorized();
    return json_answer(200, listing_document(library_));
  }
  if (path.starts_with(kObjects) && path.ends_with("/downloadables")) {
    if (!signed_in(request)) return unauthorized();
    // Cuts the id out between prefix and suffix, then decodes it, because listing ids are free
    // text and may arrive escaped. "+" is kept as it is.
    std::string id = percent_decode(
        std::string_view(path).substr(
            kObjects.size(), path.size() - kObjects.size() - std::string_view("/downloadables").size()),
        false);
    for (const auto& object : library_.objects) {
      if (object.id == id) {
        return json_answer(200, downloadables_document(object, [&](const FakeArchive& archive) {
                             return archive_size(object, archive);
                           }));
      }
    }
    return not_found();
  }
  if (path.starts_with(kDetails)) {
    if (!signed_in(request)) return unauthorized();
    auto id = to_integer(std::string_view(path).substr(kDetails.size()));
    for (const auto& object : library_.objects) {
      // The test of `id` is needed because two empty optionals compare equal: without it, a
      // malformed number would match an object that has no original id. An object with null detail
      // is passed over and ends in 404.
      if (id && object.original_id == id && !object.detail.is_null()) return json_answer(200, object.detail);
    }
    return not_found();
  }
  if (path.starts_with("/download/")) {
    if (!signed_in(request)) return unauthorized();
    return download(request);
  }
  WireResponse missing;
  missing.status = 404;
  missing.header_lines = {"Content-Type: text/html; charset=UTF-8"};
  missing.body = "<html><body><h1>Page not found</h1></body></html>";
  return missing;
}

// Reuses a known session with its form token and sends a cookie only for a new one, so loading the
// page twice does not invalidate the first form. An unknown session id is replaced, not adopted.
WireResponse FakeMarketplace::login_page(const WireRequest& request) {
  std::string id, csrf;
  bool fresh = false;
  {
    std::lock_guard lock(mutex_);
    auto existing = session_cookie(request);
    auto it = existing ? sessions_.find(*existing) : sessions_.end();
    if (it != sessions_.end()) {
      id = it->first;
      csrf = it->second.csrf;
    } else {
      id = new_token();
      csrf = new_token();
      sessions_[id] = {csrf, false};
      fresh = true;
    }
  }
  WireResponse response;
  response.header_lines = {"Content-Type: text/html; charset=UTF-8", "Cache-Control: no-cache, private"};
  if (fresh)
    response.header_lines.push_back("Set-Cookie: PHPSESSID=" + id + "; path=/; HttpOnly; SameSite=Lax");
  response.body =
      "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>\n"
      "<form action=\"/login_check\" method=\"post\">\n"
      "  <input type=\"email\" name=\"_username\" value=\"\">\n"
      "  <input type=\"password\" name=\"_password\">\n"
      "  <input type=\"hidden\" name=\"_csrf_token\" value=\"" +
      html_escape(csrf) +
      "\">\n"
      "  <button type=\"submit\">Sign in</button>\n</form>\n</body></html>\n";
  return response;
}

// Answers 302 whether or not the sign-in succeeds; the caller tells the outcomes apart by Location
// and the new cookie. A refused attempt leaves the session and its token usable for another try.
WireResponse FakeMarketplace::login_check(const WireRequest& request) {
  auto form = parse_pairs(request.body);
  auto id = session_cookie(request);
  WireResponse response;
  response.status = 302;
  response.header_lines = {"Content-Type: text/html; charset=UTF-8"};
  std::lock_guard lock(mutex_);
  auto it = id ? sessions_.find(*id) : sessions_.end();
  // The session test comes first, because `it` must not be dereferenced at end(). A missing form
  // field reads as an empty string.
  bool accepted = it != sessions_.end() && form["_csrf_token"] == it->second.csrf &&
                  form["_username"] == account_.email && form["_password"] == account_.password;
  if (!accepted) {
    response.header_lines.push_back("Location: " + origin() + "/login");
    response.body = "<html><body>Redirecting to /login</body></html>";
    return response;
  }
  // A signed-in session gets a new id, as the site does against session fixation.
  sessions_.erase(it);
  std::string fresh = new_token();
  sessions_[fresh] = {new_token(), true};
  response.header_lines.push_back("Set-Cookie: PHPSESSID=" + fresh + "; path=/; HttpOnly; SameSite=Lax");
  response.header_lines.push_back("Location: " + origin() + "/");
  response.body = "<html><body>Redirecting to /</body></html>";
  return response;
}

// Reports the length of the very bytes a download will send, so listing an archive's size builds
// and caches its ZIP. A failed build counts as 0.
std::int64_t FakeMarketplace::archive_size(const FakeObject& object, const FakeArchive& archive) {
  auto bytes = archive_bytes(object, archive);
  return bytes ? static_cast<std::int64_t>(bytes->size()) : 0;
}

// Caches by the archive's address, so callers must pass archives held in `library_`, never copies.
// Failures are not cached and are tried again on the next call.
Result<std::string> FakeMarketplace::archive_bytes(const FakeObject&, const FakeArchive& archive) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = zips_.find(&archive); it != zips_.end()) return it->second;
  }
  // Built without the lock so that a large archive does not hold up other requests. If two
  // requests build the same one, emplace() keeps the first result and both return it.
  auto bytes = build_zip(archive);
  if (!bytes) return bytes;
  std::lock_guard lock(mutex_);
  return zips_.emplace(&archive, std::move(*bytes)).first->second;
}

// Tries the PDF route first, then the numeric id with its query. Within an object, archive_id
// takes precedence over file_id, and with neither the first archive without an id is served.
WireResponse FakeMarketplace::download(const WireRequest& request) {
  const std::string path = request.path();
  auto query = parse_pairs(request.query());
  constexpr std::string_view kPdf = "/download/pdf/";
  if (path.starts_with(kPdf) && path.ends_with("/original")) {
    // 9 is the length of "/original"; "/download/pdf/7/original" leaves "7".
    auto id = to_integer(std::string_view(path).substr(kPdf.size(), path.size() - kPdf.size() - 9));
    for (const auto& object : library_.objects) {
      for (const auto& pdf : object.pdfs) {
        if (id && pdf.id == *id) return file_answer(pdf.bytes, "application/pdf", pdf.name);
      }
    }
    return not_found();
  }
  auto numeric = to_integer(std::string_view(path).substr(std::string_view("/download/").size()));
  if (!numeric) return not_found();
  for (const auto& object : library_.objects) {
    if (object.numeric_id != *numeric) continue;
    if (auto archive_id = query.find("archive_id"); archive_id != query.end()) {
      auto wanted = to_integer(archive_id->second);
      for (const auto& archive : object.archives) {
        if (wanted && archive.id == wanted) {
          auto bytes = archive_bytes(object, archive);
          if (!bytes) return json_answer(500, Json{{"error", bytes.error()}});
          return file_answer(std::move(*bytes), "application/zip", archive.name);
        }
      }
      // Goes on instead of answering 404, because a later object may share the numeric id and hold
      // the wanted archive.
      continue;
    }
    if (auto file_id = query.find("file_id"); file_id != query.end()) {
      auto wanted = to_integer(file_id->second);
      for (const auto& part : object.parts) {
        if (wanted && part.id == *wanted)
          return file_answer(part.bytes, "application/octet-stream", part.name);
      }
      continue;
    }
    for (const auto& archive : object.archives) {
      // Archives with an id are not served here, so an object having only those ends in 404 unless
      // the query names one.
      if (!archive.id) {
        auto bytes = archive_bytes(object, archive);
        if (!bytes) return json_answer(500, Json{{"error", bytes.error()}});
        return file_answer(std::move(*bytes), "application/zip", archive.name);
      }
    }
  }
  return not_found();
}

}  // namespace qb::fake
