#include "sync/library_listing.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "catalog/embedding/tags.hpp"
#include "sync/service_numbers.hpp"

namespace qb::sync {
namespace {

std::optional<std::string> text_member(const Json& entry, std::string_view key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::size_t kept_limit(std::optional<std::int64_t> limit) {
  if (!limit) return SIZE_MAX;
  return *limit < 0 ? 0 : static_cast<std::size_t>(*limit);
}

// The members of a listing entry that selection and normalisation read; every other member of
// an entry is skipped while the body is read.
constexpr std::array<std::string_view, 11> kReadMembers = {
    "type",           "id",        "name",      "creatorName", "creatorUsername", "originalId",
    "libraryAddedAt", "createdAt", "updatedAt", "publishedAt", "source"};

// Streams a listing body: each array element that is an object is gathered with its read
// members of scalar value (a nested value reads like a missing one everywhere it is used), then
// selected and normalised at once and dropped.
class ListingReader : public nlohmann::json_sax<Json> {
 public:
  ListingReader(const std::optional<std::string>& producer_filter, std::optional<std::int64_t> limit)
      : selection_(producer_filter), limit_(kept_limit(limit)) {}

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) override { return scalar(Json(nullptr)); }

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
      key_is_read_ = std::find(kReadMembers.begin(), kReadMembers.end(), key) != kReadMembers.end();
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
  bool scalar(Json value) {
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

}  // namespace

std::int64_t numeric_object_id_of(std::string_view id) {
  const std::size_t first = id.find('-');
  if (first == std::string_view::npos) return 0;
  std::string_view piece = id.substr(first + 1);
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
  if (lowered_filter_ && !lowered_filter_->empty()) {
    // No fall-back past an empty creatorName: the entry names its creator, if emptily.
    const std::string creator =
        text_member(entry, "creatorName").value_or(creator_username_of(entry).value_or(""));
    if (catalog::lowercase_text(creator).find(*lowered_filter_) == std::string::npos) return false;
  }
  auto id = text_member(entry, "id");
  if (!id) return false;
  return seen_ids_.insert(std::move(*id)).second;
}

Result<LibraryPreviewItem> normalize_preview_item(const Json& entry) {
  if (!entry.is_object()) return fail(std::string(kInvalidPreviewItem));
  auto id = text_member(entry, "id");
  if (!id) return fail(std::string(kInvalidPreviewId));
  LibraryPreviewItem item;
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
  const std::size_t n = kept_limit(limit);
  std::vector<Json> kept;
  for (const Json& entry : listing) {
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
  Json::sax_parse(body.begin(), body.end(), &reader);
  return std::move(reader).result();
}

}  // namespace qb::sync
