#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::sync {

inline constexpr std::string_view kInvalidPreviewPayload = "invalid_preview_payload";
inline constexpr std::string_view kInvalidPreviewItem = "invalid_preview_item";
inline constexpr std::string_view kInvalidPreviewId = "invalid_preview_id";
inline constexpr std::string_view kUnknownProducer = "Unknown Producer";

// One object of the service's library listing, as a refresh fetches it.
struct LibraryPreviewItem {
  std::string id;
  std::string name;
  std::string creator_name;
  // Only a JSON integer within the signed 64-bit range; it names the object-details request.
  std::optional<std::int64_t> original_id;
  std::optional<std::string> library_added_at;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> published_at;
  std::optional<std::string> source;
  // The id's second "-"-separated piece read as an integer; 0 when it is not one.
  std::int64_t numeric_object_id = 0;

  bool operator==(const LibraryPreviewItem&) const = default;
};

// The number inside an object id such as "object-1234-extra" (1234); 0 when the second
// "-"-separated piece is missing, empty or not a signed decimal integer.
std::int64_t numeric_object_id_of(std::string_view id);

// The entry's "creatorUsername" when that member is text.
std::optional<std::string> creator_username_of(const Json& entry);

// Which listing entries a refresh keeps: objects only, optionally of one producer, each id once.
// The filter compares full Unicode lowercase forms, so it is lowered once here.
class ListingSelection {
 public:
  explicit ListingSelection(const std::optional<std::string>& producer_filter);

  // Keep or drop `entry`; a kept id is remembered, so a later entry with the same id is dropped.
  bool keep(const Json& entry);

 private:
  std::optional<std::string> lowered_filter_;
  std::set<std::string, std::less<>> seen_ids_;
};

// One kept entry as a `LibraryPreviewItem`, or "invalid_preview_item" / "invalid_preview_id".
Result<LibraryPreviewItem> normalize_preview_item(const Json& entry);

// The kept entries of a parsed listing, in listing order, at most `limit` of them (none for a
// negative limit); "invalid_preview_payload" when the value is not an array.
Result<std::vector<Json>> select_listing_entries(const Json& listing,
                                                 const std::optional<std::string>& producer_filter,
                                                 std::optional<std::int64_t> limit);

// The text of a response body that is not JSON, as every request of a run reports it.
std::string decoding_error_text(std::string_view parser_message);

// Reads a listing body straight into items: selection, limit and normalisation of
// `select_listing_entries` and `normalize_preview_item`, without building the whole document,
// so a library of a hundred thousand objects costs its items and not its JSON tree. Errors: the
// decoding error text, "invalid_preview_payload".
Result<std::vector<LibraryPreviewItem>> read_library_listing(
    std::string_view body, const std::optional<std::string>& producer_filter,
    std::optional<std::int64_t> limit);

}  // namespace qb::sync
