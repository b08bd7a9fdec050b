/*
 * Asks the service for the library listing and parses the answer while it is still arriving. The
 * status and an announced length are checked before any of the body is parsed; then the JSON
 * parser pulls characters through an iterator that loads the next piece once the current one is
 * used up, and its events go to a ListingReader. To the parser a body cut short looks like plain
 * end of input, so the recorded failure has to be read back after parsing.
 */
#include "sync/library_listing_fetch.hpp"

#include <cstddef>
#include <iterator>

#include "sync/request_failure.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {
namespace {

// The body of a response, pulled piece by piece as the parser reads it.
class BodyPieces {
 public:
  BodyPieces(http::Response& response, std::size_t max_bytes)
      : response_(response), max_bytes_(max_bytes), left_(max_bytes) {
    // Loads the first piece at once, so that at_end() and current() can be asked before the first
    // advance().
    pull();
  }

  bool at_end() const { return at_end_; }
  char current() const { return piece_[position_]; }
  void advance() {
    if (++position_ == piece_.size()) pull();
  }
  // The failure that cut the body short, if one did.
  const std::optional<http::Error>& failure() const { return failure_; }

 private:
  void pull() {
    position_ = 0;
    auto next = response_.next_chunk();
    if (!next) {
      failure_ = std::move(next.error());
      at_end_ = true;
    } else if (next->empty()) {
      // An empty piece is the regular end of the body, so no failure is recorded.
      at_end_ = true;
    } else if (next->size() > left_) {
      // The cap is inclusive: with 10 bytes allowed, pieces of 6 and 4 leave 0 and pass, and one
      // byte more fails. The text names max_bytes_ because left_ has shrunk by then.
      failure_ =
          http::Error{http::ErrorCode::too_large, http::answer_too_large_text("library listing", max_bytes_)};
      at_end_ = true;
      next->clear();
    } else {
      left_ -= next->size();
    }
    piece_ = next ? std::move(*next) : std::string();
  }

  http::Response& response_;
  std::size_t max_bytes_;
  std::size_t left_;
  std::string piece_;
  std::size_t position_ = 0;
  bool at_end_ = false;
  std::optional<http::Error> failure_;
};

// An input iterator over the body's bytes, which is what the JSON parser reads from.
class BodyIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  BodyIterator() = default;
  explicit BodyIterator(BodyPieces& pieces) : pieces_(&pieces) {}

  char operator*() const { return pieces_->current(); }
  BodyIterator& operator++() {
    pieces_->advance();
    return *this;
  }
  BodyIterator operator++(int) {
    BodyIterator before = *this;
    ++*this;
    return before;
  }
  // Compares only whether each side has ended, which is enough for a loop that runs until the
  // default-constructed end; two iterators in mid-body are equal wherever they stand.
  bool operator==(const BodyIterator& other) const { return ended() == other.ended(); }

 private:
  bool ended() const { return pieces_ == nullptr || pieces_->at_end(); }
  BodyPieces* pieces_ = nullptr;
};

}  // namespace

std::string listing_status_error(int status) {
  return "library listing answered with HTTP status " + std::to_string(status);
}

Outcome<std::vector<LibraryPreviewItem>> fetch_library_listing(
    const ServiceSession& session, const std::optional<std::string>& producer_filter,
    std::optional<std::int64_t> limit, const CancellationToken& token, std::size_t max_bytes) {
  http::Request request;
  request.url = library_listing_url(session.base_url);
  request.headers = session.api_headers();
  auto response = session.client->send(request, token);
  if (!response) return request_failure(std::move(response.error()));
  // Answered, but cancelled since: the answer no longer matters.
  if (token.stop_requested()) return cancelled();
  const int status = (*response)->status();
  if (status < 200 || status > 299) return pipeline_failure(listing_status_error(status));

  if (auto announced = (*response)->content_length();
      announced && static_cast<std::uint64_t>(*announced) > max_bytes) {
    return pipeline_failure(http::answer_too_large_text("library listing", max_bytes));
  }
  BodyPieces pieces(**response, max_bytes);
  ListingReader reader(producer_filter, limit);
  Json::sax_parse(BodyIterator(pieces), BodyIterator(), &reader);
  // Comes before the reader's result: a broken transfer also leaves the JSON incomplete, and the
  // decoding error would hide the real cause.
  if (pieces.failure()) return request_failure(*pieces.failure());
  if (token.stop_requested()) return cancelled();
  auto items = std::move(reader).result();
  if (!items) return pipeline_failure(std::move(items.error()));
  return std::move(*items);
}

}  // namespace qb::sync
