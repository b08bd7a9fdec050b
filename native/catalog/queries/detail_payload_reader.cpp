#include "catalog/queries/detail_payload_reader.hpp"

#include "catalog/store/downloadable_document.hpp"
#include "core/contract.hpp"
#include "core/plain_json_bytes.hpp"
#include "core/utf8.hpp"

#include <array>
#include <charconv>
#include <cstdint>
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
//
// Every file of a producer's answer passes through here, archive listings and all, so the text is
// walked with a pointer and plain string bytes are skipped eight at a time.
class StoredFormScanner {
 public:
  explicit StoredFormScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The fields, `kind` and `download` as views into the text.
  struct Scanned {
    DetailPayload fields;
    std::optional<std::string_view> kind;
    std::optional<std::string_view> download;
  };

  std::optional<Scanned> read() {
    Scanned out;
    if (!take('{')) return std::nullopt;
    if (take('}')) return finished(std::move(out));
    std::string_view previous_key;
    bool first = true;
    for (;;) {
      std::string_view key;
      if (!take('"') || !plain_key(key)) return std::nullopt;
      if (!first && !key_before(previous_key, key)) return std::nullopt;
      first = false;
      previous_key = key;
      if (!take(':')) return std::nullopt;
      const char* const begin = p_;
      const Scalar scalar = value();
      if (scalar == Scalar::invalid) return std::nullopt;
      const std::string_view value_text(begin, static_cast<std::size_t>(p_ - begin));
      if (key == stored::kSize) {
        if (scalar == Scalar::integer) out.fields.size = integer_of(value_text);
      } else if (key == stored::kNumericObjectId) {
        if (scalar == Scalar::integer) out.fields.numeric_object_id = integer_of(value_text);
      } else if (key == stored::kUpdatedAt) {
        if (scalar == Scalar::string) {
          out.fields.updated_at = unescaped(value_text.substr(1, value_text.size() - 2));
        }
      } else if (key == stored::kKind) {
        out.kind = value_text;
      } else if (key == stored::kDownload) {
        out.download = value_text;
      }
      if (take(',')) continue;
      if (take('}')) return finished(std::move(out));
      return std::nullopt;
    }
  }

 private:
  enum class Scalar { invalid, string, integer, other };

  // Containers open at once that are tracked without allocating; stored documents stay far
  // shallower, deeper ones spill into a list.
  static constexpr std::size_t kInlineLevels = 64;

  struct Level {
    char close;
    std::string_view last_key;  // of an object, once it has one
  };

  std::optional<Scanned> finished(Scanned&& out) const {
    if (p_ != end_) return std::nullopt;
    return std::move(out);
  }

  bool take(char c) {
    if (p_ != end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  bool take_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // The body of a string in the stored form, its opening quote already taken; the closing one is
  // consumed. `escaped` tells whether the body holds an escape.
  bool string_body(std::string_view& body, bool& escaped) {
    const char* const begin = p_;
    escaped = false;
    for (;;) {
      p_ = json_text::skip_plain_bytes(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        body = std::string_view(begin, static_cast<std::size_t>(p_ - begin));
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (end_ - p_ < 2 || (p_[1] != '"' && p_[1] != '\\')) return false;
        escaped = true;
        p_ += 2;
        continue;
      }
      if (c < 0x20) return false;
      const std::size_t length =
          utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
      if (length == 0) return false;
      p_ += length;
    }
  }

  // A key, its opening quote already taken: one without escapes, whose bytes are its value.
  bool plain_key(std::string_view& key) {
    bool escaped = false;
    return string_body(key, escaped) && !escaped;
  }

  // Byte order, as the parsed document keeps its keys; most keys differ in their first byte.
  static bool key_before(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a.front() != b.front()) {
      return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    }
    return a < b;
  }

  bool integer() {
    const char* const begin = p_;
    take('-');
    const char* const digits_begin = p_;
    const char* p = p_;
    while (p != end_ && static_cast<unsigned char>(*p - '0') < 10) ++p;
    p_ = p;
    const auto digits = p_ - digits_begin;
    if (digits == 0 || digits > 18) return false;
    if (*digits_begin == '0' && (digits > 1 || digits_begin != begin)) return false;  // 01, -0
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
  }

  // An object's next key, its ordering checked against the one before, and its colon.
  bool member_key(Level& level, bool first) {
    std::string_view key;
    if (!take('"') || !plain_key(key)) return false;
    if (!first && !key_before(level.last_key, key)) return false;
    level.last_key = key;
    return take(':');
  }

  void push_level(std::size_t depth, Level level) {
    if (depth < kInlineLevels) {
      inline_levels_[depth] = level;
    } else {
      deeper_levels_.resize(depth - kInlineLevels);
      deeper_levels_.push_back(level);
    }
  }
  Level& level_at(std::size_t depth) {
    return depth < kInlineLevels ? inline_levels_[depth] : deeper_levels_[depth - kInlineLevels];
  }

  // One value of any depth, checked without recursion.
  Scalar value() {
    std::size_t depth = 0;
    for (;;) {
      if (p_ == end_) return Scalar::invalid;
      Scalar kind = Scalar::other;
      const char c = *p_;
      if (c == '{' || c == '[') {
        ++p_;
        const char close = c == '{' ? '}' : ']';
        if (!take(close)) {
          push_level(depth, {close, {}});
          if (c == '{' && !member_key(level_at(depth), true)) return Scalar::invalid;
          ++depth;
          continue;
        }
      } else if (c == '"') {
        ++p_;
        std::string_view body;
        bool escaped = false;
        if (!string_body(body, escaped)) return Scalar::invalid;
        kind = Scalar::string;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!integer()) return Scalar::invalid;
        kind = Scalar::integer;
      } else if (!take_word("true") && !take_word("false") && !take_word("null")) {
        return Scalar::invalid;
      }
      // After a value: close what ends here, then find the next value's start.
      for (;;) {
        if (depth == 0) return kind;
        Level& level = level_at(depth - 1);
        if (take(',')) {
          if (level.close == '}' && !member_key(level, false)) return Scalar::invalid;
          break;
        }
        if (!take(level.close)) return Scalar::invalid;
        --depth;
        kind = Scalar::other;
      }
    }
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

  const char* p_;
  const char* end_;
  std::array<Level, kInlineLevels> inline_levels_;  // the containers open inside the value being read
  std::vector<Level> deeper_levels_;                // and those past the first kInlineLevels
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

Result<DetailPayload> read_detail_payload(std::string_view payload,
                                          const std::shared_ptr<TextBlocks>& texts) {
  auto stored = StoredFormScanner(payload).read();
  if (!stored) return read_detail_payload_by_parsing(payload);
  const auto kept = [&texts](std::string_view text) {
    RawJson document;
    document.text = texts->keep(text);
    document.keeper = texts;
    return document;
  };
  if (stored->kind) stored->fields.kind = kept(*stored->kind);
  if (stored->download) stored->fields.download = kept(*stored->download);
  return std::move(stored->fields);
}

}  // namespace qb::catalog
