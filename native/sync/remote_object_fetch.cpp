/*
 * Turns a listing item into the object the catalog stores, through two requests made in sequence.
 * The downloadables answer is required: if its fetch or parse fails, the call ends with the item's
 * id at the head of the text. The details answer is optional, and its error text is dropped. Both
 * requests share one helper, which reduces a failed send, a status outside 2xx and a failed body
 * read to a plain text.
 */
#include "sync/remote_object_fetch.hpp"

#include "sync/downloadable_entries.hpp"
#include "sync/object_detail.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {
namespace {

// Both ends count: 200 and 299 pass, 199 and 304 do not.
bool is_success(int status) { return status >= 200 && status <= 299; }

// The body of a successful answer, or the text of why there is none. `answer` names it in the
// text of a body over the cap.
Result<std::string> fetch_body(const ServiceSession& session, std::string url, std::string_view answer,
                               const CancellationToken& abort) {
  http::Request request;
  request.url = std::move(url);
  request.headers = session.api_headers();
  auto response = session.client->send(request, abort);
  if (!response) return fail(std::move(response.error().message));
  const int status = (*response)->status();
  if (!is_success(status)) return fail("HTTP status " + std::to_string(status));
  // The body is read only after the status has passed, so the body of an error answer never
  // reaches a parser.
  auto body = (*response)->read_body(answer, http::kMaxAnswerBytes);
  if (!body) return fail(std::move(body.error().message));
  return std::move(*body);
}

std::optional<Json> fetch_detail(const ServiceSession& session, std::int64_t original_id,
                                 const CancellationToken& abort) {
  // A failed send, a refused status and a body that is not JSON all end as nullopt, so the caller
  // cannot tell them apart.
  auto body = fetch_body(session, object_details_url(session.base_url, original_id), "details", abort);
  if (!body) return std::nullopt;
  auto document = parse_json(*body);
  if (!document) return std::nullopt;
  return normalize_object_detail(*document);
}

}  // namespace

Result<catalog::FetchedObject> fetch_remote_object(const ServiceSession& session,
                                                   const LibraryPreviewItem& item,
                                                   const CancellationToken& abort) {
  auto body = fetch_body(session, downloadables_url(session.base_url, item.id), "downloadables", abort);
  if (!body) return fail(item.id + ": downloadables fetch: " + body.error());
  auto entries = read_downloadable_entries(*body, item);
  if (!entries) return fail(item.id + ": downloadables parse: " + decoding_error_text(entries.error()));
  // The answer is done with: it is not held while the details are fetched.
  body->clear();
  // clear() alone keeps the string's capacity; this asks for the buffer itself to be given back.
  body->shrink_to_fit();

  catalog::FetchedObject object;
  object.object_id = item.id;
  object.producer_name = item.creator_name;
  object.downloadables = std::move(*entries);
  object.library_added_at = item.library_added_at;
  object.created_at = item.created_at;
  object.updated_at = item.updated_at;
  object.published_at = item.published_at;
  object.source = item.source;
  // An item without an original id makes no second request, and its detail stays empty just as
  // after a failed one.
  if (item.original_id) object.detail = fetch_detail(session, *item.original_id, abort);
  return object;
}

}  // namespace qb::sync
