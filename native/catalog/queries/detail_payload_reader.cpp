#include "catalog/queries/detail_payload_reader.hpp"

#include "catalog/store/downloadable_document.hpp"
#include "core/contract.hpp"
#include "core/utf8.hpp"

#include <charconv>
#include <limits>
#include <utility>
#include <vector>

namespace qb::catalog {
namespace {

namespace stored = downloadable_document;

// SAX handler: scalars of the top-level object are taken directly; the values of "kind" and
// "download" are built as documents with an explicit stack, so depth never recurses.
// What the SAX handler builds: the payload's fields with `kind` and `download` as documents.
struct ParsedPayload {
  std::optional<std::int64_t> size;
  std::optional<std::string> updated_at;
  std::int64_t numeric_object_id = 0;
  Json kind;
  Json download;
};

class PayloadHandler {
 public:
  explicit PayloadHandler(ParsedPayload& out) : out_(out) {}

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
    if (name == stored::kSize) return Field::size;
    if (name == stored::kUpdatedAt) return Field::updated_at;
    if (name == stored::kNumericObjectId) return Field::numeric_object_id;
    if (name == stored::kKind) return Field::kind;
    if (name == stored::kDownload) return Field::download;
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

  ParsedPayload& out_;
  int depth_ = 0;  // open object/array levels outside the documents being built
  Field key_ = Field::other;
  std::string pending_key_;
  std::vector<Json*> stack_;
  std::string error_;
};

// Reads payloads printed in the stored form without building anything: compact, every object's
// keys in ascending byte order, strings of well-formed UTF-8 with no escapes but \" and \\, and
// integers of at most 18 digits. Printing such a document again gives back its very text, so its
// `kind` and `download` can be sliced out. Answers nothing for any other text; the caller then
// parses it, which keeps every answer (and every error message) the parser's.
class StoredFormScanner {
 public:
  explicit StoredFormScanner(std::string_view text) : text_(text) {}

  std::optional<DetailPayload> read() {
    DetailPayload out;
    if (!take('{')) return std::nullopt;
    if (take('}')) return pos_ == text_.size() ? std::optional(std::move(out)) : std::nullopt;
    std::string_view previous_key;
    bool first = true;
    for (;;) {
      auto key = string_body();
      if (!key || key->find('\\') != std::string_view::npos) return std::nullopt;
      if (!first && !(previous_key < *key)) return std::nullopt;
      first = false;
      previous_key = *key;
      if (!take(':')) return std::nullopt;
      const std::size_t begin = pos_;
      const Scalar scalar = value();
      if (scalar == Scalar::invalid) return std::nullopt;
      const std::string_view value_text = text_.substr(begin, pos_ - begin);
      if (*key == stored::kSize) {
        if (scalar == Scalar::integer) out.size = integer_of(value_text);
      } else if (*key == stored::kNumericObjectId) {
        if (scalar == Scalar::integer) out.numeric_object_id = integer_of(value_text);
      } else if (*key == stored::kUpdatedAt) {
        if (scalar == Scalar::string) out.updated_at = unescaped(value_text.substr(1, value_text.size() - 2));
      } else if (*key == stored::kKind) {
        out.kind.text = value_text;
      } else if (*key == stored::kDownload) {
        out.download.text = value_text;
      }
      if (take(',')) continue;
      if (take('}')) return pos_ == text_.size() ? std::optional(std::move(out)) : std::nullopt;
      return std::nullopt;
    }
  }

 private:
  enum class Scalar { invalid, string, integer, other };

  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool take_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The raw body of a string in the stored form, quotes consumed.
  std::optional<std::string_view> string_body() {
    if (!take('"')) return std::nullopt;
    const std::size_t begin = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') return text_.substr(begin, pos_++ - begin);
      if (c == '\\') {
        if (pos_ + 1 >= text_.size() || (text_[pos_ + 1] != '"' && text_[pos_ + 1] != '\\'))
          return std::nullopt;
        pos_ += 2;
        continue;
      }
      if (c < 0x20) return std::nullopt;
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t length = utf8_sequence_length(text_, pos_);
      if (length == 0) return std::nullopt;
      pos_ += length;
    }
    return std::nullopt;
  }

  bool integer() {
    const std::size_t begin = pos_;
    take('-');
    const std::size_t digits_begin = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    const std::size_t digits = pos_ - digits_begin;
    if (digits == 0 || digits > 18) return false;
    if (text_[digits_begin] == '0' && (digits > 1 || digits_begin != begin)) return false;  // 01, -0
    return pos_ == text_.size() || (text_[pos_] != '.' && text_[pos_] != 'e' && text_[pos_] != 'E');
  }

  // One value of any depth, checked without recursion: each open container remembers its last key.
  Scalar value() {
    std::vector<Level>& open = open_;
    open.clear();
    Scalar kind = Scalar::other;
    for (;;) {
      if (pos_ >= text_.size()) return Scalar::invalid;
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        ++pos_;
        open.push_back({c == '{' ? '}' : ']', {}});
        if (take(open.back().close)) {
          open.pop_back();
        } else {
          if (c == '{' && !member_key(open.back(), true)) return Scalar::invalid;
          continue;
        }
        kind = Scalar::other;
      } else if (c == '"') {
        if (!string_body()) return Scalar::invalid;
        kind = Scalar::string;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!integer()) return Scalar::invalid;
        kind = Scalar::integer;
      } else if (take_word("true") || take_word("false") || take_word("null")) {
        kind = Scalar::other;
      } else {
        return Scalar::invalid;
      }
      // After a value: close what ends here, then find the next value's start.
      for (;;) {
        if (open.empty()) return kind;
        Level& level = open.back();
        if (take(',')) {
          if (level.close == '}' && !member_key(level, false)) return Scalar::invalid;
          break;
        }
        if (!take(level.close)) return Scalar::invalid;
        open.pop_back();
        kind = Scalar::other;
      }
    }
  }

  template <class Level>
  bool member_key(Level& level, bool first) {
    auto key = string_body();
    if (!key || key->find('\\') != std::string_view::npos) return false;
    if (!first && !(level.last_key < *key)) return false;
    level.last_key = *key;
    return take(':');
  }

  static std::int64_t integer_of(std::string_view digits) {
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
  }

  static std::string unescaped(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\\') ++i;
      out += body[i];
    }
    return out;
  }

  struct Level {
    char close;
    std::string_view last_key;
  };

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Level> open_;  // kept between values so a document allocates it once
};

}  // namespace

Result<DetailPayload> read_detail_payload_by_parsing(std::string_view payload) {
  ParsedPayload parsed;
  PayloadHandler handler(parsed);
  try {
    if (!Json::sax_parse(payload.begin(), payload.end(), &handler)) return fail(handler.error());
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  DetailPayload result;
  result.size = parsed.size;
  result.updated_at = std::move(parsed.updated_at);
  result.numeric_object_id = parsed.numeric_object_id;
  result.kind = raw_json_of(parsed.kind);
  result.download = raw_json_of(parsed.download);
  return result;
}

Result<DetailPayload> read_detail_payload(std::string_view payload) {
  if (auto stored = StoredFormScanner(payload).read()) return std::move(*stored);
  return read_detail_payload_by_parsing(payload);
}

}  // namespace qb::catalog
