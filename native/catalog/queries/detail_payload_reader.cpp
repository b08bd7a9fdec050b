#include "catalog/queries/detail_payload_reader.hpp"

#include <limits>
#include <utility>
#include <vector>

namespace qb::catalog {
namespace {

// SAX handler: scalars of the top-level object are taken directly; the values of "kind" and
// "download" are built as documents with an explicit stack, so depth never recurses.
class PayloadHandler {
 public:
  explicit PayloadHandler(DetailPayload& out) : out_(out) {}

  bool null() { return value(Json()); }
  bool boolean(bool v) { return value(Json(v)); }
  bool number_integer(Json::number_integer_t v) {
    if (building() || whole_member()) return value(Json(v));
    if (depth_ == 1) take_integer(v);
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (building() || whole_member()) return value(Json(v));
    if (depth_ == 1 && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      take_integer(static_cast<std::int64_t>(v));
    }
    return true;
  }
  bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
  bool string(std::string& v) {
    if (building() || whole_member()) return value(Json(std::move(v)));
    if (depth_ == 1 && key_ == Field::updated_at) out_.updated_at = std::move(v);
    return true;
  }
  bool binary(Json::binary_t&) { return value(Json()); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (building()) {
      pending_key_ = std::move(name);
      return true;
    }
    if (depth_ == 1) {
      // A repeated key counts with its last value, as when the document is read whole.
      key_ = field_of(name);
      if (key_ == Field::size) out_.size.reset();
      if (key_ == Field::updated_at) out_.updated_at.reset();
      if (key_ == Field::numeric_object_id) out_.numeric_object_id = 0;
      if (whole_member()) target() = Json();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  enum class Field { other, size, updated_at, numeric_object_id, kind, download };

  static Field field_of(const std::string& name) {
    if (name == "size") return Field::size;
    if (name == "updatedAt") return Field::updated_at;
    if (name == "numericObjectId") return Field::numeric_object_id;
    if (name == "kind") return Field::kind;
    if (name == "download") return Field::download;
    return Field::other;
  }

  bool building() const { return !stack_.empty(); }
  // The top-level member being read is one the page receives whole.
  bool whole_member() const { return depth_ == 1 && (key_ == Field::kind || key_ == Field::download); }
  Json& target() { return key_ == Field::kind ? out_.kind : out_.download; }

  void take_integer(std::int64_t v) {
    if (key_ == Field::size) out_.size = v;
    if (key_ == Field::numeric_object_id) out_.numeric_object_id = v;
  }

  // Places a finished value: into the document being built, or as a whole member.
  Json* place(Json v) {
    if (building()) {
      Json& parent = *stack_.back();
      if (parent.is_array()) {
        parent.push_back(std::move(v));
        return &parent.back();
      }
      Json& slot = parent[pending_key_];
      slot = std::move(v);
      return &slot;
    }
    if (whole_member()) {
      target() = std::move(v);
      return &target();
    }
    return nullptr;
  }
  bool value(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json container) {
    if (building() || whole_member()) {
      stack_.push_back(place(std::move(container)));
    } else {
      // The top-level object, or a nested value of a member nobody reads: its keys and values
      // sit deeper than the fields taken.
      ++depth_;
    }
    return true;
  }
  bool close() {
    if (building()) {
      stack_.pop_back();
    } else {
      --depth_;
    }
    return true;
  }

  DetailPayload& out_;
  int depth_ = 0;  // open object/array levels outside the documents being built
  Field key_ = Field::other;
  std::string pending_key_;
  std::vector<Json*> stack_;
  std::string error_;
};

}  // namespace

Result<DetailPayload> read_detail_payload(std::string_view payload) {
  DetailPayload result;
  PayloadHandler handler(result);
  try {
    if (!Json::sax_parse(payload.begin(), payload.end(), &handler)) return fail(handler.error());
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  return result;
}

}  // namespace qb::catalog
