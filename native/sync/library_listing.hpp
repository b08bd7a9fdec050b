#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/scalar_sax.hpp"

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

// How many kept entries a limit allows: all without one, none for a negative one.
std::size_t kept_listing_limit(std::optional<std::int64_t> limit);
// Whether selection or normalisation reads the entry member `key`.
bool is_read_listing_member(std::string_view key);

// The text of a response body that is not JSON, as every request of a run reports it.
std::string decoding_error_text(std::string_view parser_message);

// Reads a listing body as the JSON parser walks it (`Json::sax_parse`): each array element that
// is an object is gathered with the members selection and normalisation read, those of scalar
// value only (a nested value reads like a missing one everywhere it is used), then selected,
// normalised and dropped, so a listing costs its kept items and not its JSON tree.
class ListingReader final : public ScalarSax {
 public:
  ListingReader(const std::optional<std::string>& producer_filter, std::optional<std::int64_t> limit)
      : selection_(producer_filter), limit_(kept_listing_limit(limit)) {}

  bool start_object(std::size_t) override {
    if (depth_ == 1 && top_is_array_) {
      in_entry_ = true;
      key_is_read_ = false;
      entry_ = Json::object();
    } else {
      nested_value();
    }
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    if (in_entry_ && depth_ == 2) {
      key_is_read_ = is_read_listing_member(key);
      if (key_is_read_) key_ = std::move(key);
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    if (in_entry_ && depth_ == 1) {
      in_entry_ = false;
      finish_entry();
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) top_is_array_ = true;
    nested_value();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    parse_error_ = error.what();
    return false;
  }

  Result<std::vector<LibraryPreviewItem>> result() && {
    if (parse_error_) return fail(decoding_error_text(*parse_error_));
    if (!top_is_array_) return fail(std::string(kInvalidPreviewPayload));
    if (item_error_) return fail(std::move(*item_error_));
    return std::move(items_);
  }

 private:
  bool scalar(Json value) override {
    if (in_entry_ && depth_ == 2 && key_is_read_) entry_[key_] = std::move(value);
    return true;
  }
  // An object or array as a member's value: it stands for no usable value, and it replaces an
  // earlier member of the same name as a parsed document would.
  void nested_value() {
    if (in_entry_ && depth_ == 2 && key_is_read_) entry_[key_] = nullptr;
  }
  void finish_entry() {
    if (!selection_.keep(entry_) || items_.size() >= limit_ || item_error_) return;
    auto item = normalize_preview_item(entry_);
    if (!item) {
      item_error_ = std::move(item.error());
      return;
    }
    items_.push_back(std::move(*item));
  }

  ListingSelection selection_;
  std::size_t limit_;
  int depth_ = 0;
  bool top_is_array_ = false;
  bool in_entry_ = false;
  bool key_is_read_ = false;
  std::string key_;
  Json entry_;
  std::vector<LibraryPreviewItem> items_;
  std::optional<std::string> parse_error_;
  std::optional<std::string> item_error_;
};

// Reads a listing body straight into items: selection, limit and normalisation of
// `select_listing_entries` and `normalize_preview_item`, without building the whole document,
// so a library of a hundred thousand objects costs its items and not its JSON tree. Errors: the
// decoding error text, "invalid_preview_payload".
Result<std::vector<LibraryPreviewItem>> read_library_listing(
    std::string_view body, const std::optional<std::string>& producer_filter,
    std::optional<std::int64_t> limit);

}  // namespace qb::sync
