/*
 * Turns a library listing in JSON into the entries or items a refresh keeps. One route filters an
 * already parsed array, the other streams the body through ListingReader; both decide with
 * ListingSelection::keep, so they drop the same entries. Selection drops unsuitable entries
 * silently, while normalisation reports them as errors. A selection remembers the ids it has kept,
 * so each listing needs a fresh one.
 */
#include "sync/library_listing.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "catalog/embedding/tags.hpp"
#include "sync/service_numbers.hpp"

namespace qb::sync {
namespace {

// A null, a number or a nested value reads like a missing member, but an empty string counts as
// present and so stops the callers' fall-backs.
std::optional<std::string> text_member(const Json& entry, std::string_view key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The members of a listing entry that selection and normalisation read; every other member of
// an entry is skipped while the body is read.
constexpr std::array<std::string_view, 11> kReadMembers = {
    "type",           "id",        "name",      "creatorName", "creatorUsername", "originalId",
    "libraryAddedAt", "createdAt", "updatedAt", "publishedAt", "source"};

}  // namespace

std::size_t kept_listing_limit(std::optional<std::int64_t> limit) {
  if (!limit) return SIZE_MAX;
  // The sign is tested before the cast, which would turn -1 into the largest size and so lift the
  // limit.
  return *limit < 0 ? 0 : static_cast<std::size_t>(*limit);
}

// ListingReader stores only members that pass here. One that is newly read below must join the
// list too, or it will look missing on the streaming route alone.
bool is_read_listing_member(std::string_view key) {
  return std::find(kReadMembers.begin(), kReadMembers.end(), key) != kReadMembers.end();
}

std::int64_t numeric_object_id_of(std::string_view id) {
  const std::size_t first = id.find('-');
  if (first == std::string_view::npos) return 0;
  std::string_view piece = id.substr(first + 1);
  // For "object-1234-extra" the piece is "1234-extra" and is cut to "1234"; without a second dash,
  // find gives npos and the whole piece stays.
  piece = piece.substr(0, piece.find('-'));
  return parse_signed_decimal(piece).value_or(0);
}

std::optional<std::string> creator_username_of(const Json& entry) {
  return entry.is_object() ? text_member(entry, "creatorUsername") : std::nullopt;
}

ListingSelection::ListingSelection(const std::optional<std::string>& producer_filter) {
  if (producer_filter) lowered_filter_ = catalog::lowercase_text(*producer_filter);
}

bool ListingSelection::keep(const Json& entry) {
  if (!entry.is_object() || text_member(entry, "type") != "object") return false;
  // An empty filter counts as no filter.
  if (lowered_filter_ && !lowered_filter_->empty()) {
    // No fall-back past an empty creatorName: the entry names its creator, if emptily.
    const std::string creator =
        text_member(entry, "creatorName").value_or(creator_username_of(entry).value_or(""));
    // A substring match: the filter "art" also keeps "Smart Studio".
    if (catalog::lowercase_text(creator).find(*lowered_filter_) == std::string::npos) return false;
  }
  auto id = text_member(entry, "id");
  if (!id) return false;
  // The id is recorded last, so an entry dropped by the filter does not use up its id for a later
  // one that passes.
  return seen_ids_.insert(std::move(*id)).second;
}

Result<LibraryPreviewItem> normalize_preview_item(const Json& entry) {
  if (!entry.is_object()) return fail(std::string(kInvalidPreviewItem));
  auto id = text_member(entry, "id");
  // Entries that passed ListingSelection::keep have a text id, so this failure concerns callers
  // that did not select first.
  if (!id) return fail(std::string(kInvalidPreviewId));
  LibraryPreviewItem item;
  // Must run before the next line moves the id away.
  item.numeric_object_id = numeric_object_id_of(*id);
  item.id = std::move(*id);
  item.name = text_member(entry, "name").value_or("");
  item.creator_name = text_member(entry, "creatorName")
                          .or_else([&] { return creator_username_of(entry); })
                          .value_or(std::string(kUnknownProducer));
  if (const auto original = entry.find("originalId"); original != entry.end()) {
    item.original_id = signed_integer_of(*original);
  }
  item.library_added_at = text_member(entry, "libraryAddedAt");
  item.created_at = text_member(entry, "createdAt");
  item.updated_at = text_member(entry, "updatedAt");
  item.published_at = text_member(entry, "publishedAt");
  item.source = text_member(entry, "source");
  return item;
}

Result<std::vector<Json>> select_listing_entries(const Json& listing,
                                                 const std::optional<std::string>& producer_filter,
                                                 std::optional<std::int64_t> limit) {
  if (!listing.is_array()) return fail(std::string(kInvalidPreviewPayload));
  ListingSelection selection(producer_filter);
  const std::size_t n = kept_listing_limit(limit);
  std::vector<Json> kept;
  for (const Json& entry : listing) {
    // Duplicates are dropped before the limit counts: with limit 2, the ids a, a, b give a and b.
    if (selection.keep(entry) && kept.size() < n) kept.push_back(entry);
  }
  return kept;
}

std::string decoding_error_text(std::string_view parser_message) {
  return "error decoding response body: " + std::string(parser_message);
}

Result<std::vector<LibraryPreviewItem>> read_library_listing(
    std::string_view body, const std::optional<std::string>& producer_filter,
    std::optional<std::int64_t> limit) {
  ListingReader reader(producer_filter, limit);
  // The parser's return value is not needed, as the reader keeps the parse error itself. result()
  // checks it first, so a body that breaks off late fails as a whole and its earlier items are not
  // returned.
  Json::sax_parse(body.begin(), body.end(), &reader);
  return std::move(reader).result();
}

}  // namespace qb::sync
