#include "catalog/queries/detail_payload_reader.hpp"

#include "catalog/store/downloadable_document.hpp"
#include "core/contract.hpp"
#include "core/plain_json_bytes.hpp"
#include "core/utf8.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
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

// In the high bit of each byte of `w` (in memory order), the bytes that are no ASCII digit.
inline std::uint64_t non_digit_bytes(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // Sums of the low seven bits stay within their byte, so no byte disturbs the next.
  const std::uint64_t low = w & ~highs;
  const std::uint64_t from_zero = low + ones * (0x80 - '0');
  const std::uint64_t past_nine = low + ones * (0x80 - '9' - 1);
  return (~from_zero | past_nine | w) & highs;
}

// The first byte from `p` on that is no ASCII digit, or `end`.
inline const char* skip_digits(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, sizeof w);
      if (const std::uint64_t stop = non_digit_bytes(w); stop != 0) return p + std::countr_zero(stop) / 8;
      p += 8;
    }
  }
  while (p != end && static_cast<unsigned char>(*p - '0') < 10) ++p;
  return p;
}

// Past the closing quote of a string in the stored form whose body starts at `p`, or nullptr.
// `escaped` is set when the body holds an escape.
inline const char* string_end(const char* p, const char* end, bool& escaped) {
  for (;;) {
    p = json_text::skip_plain_bytes(p, end);
    if (p == end) return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c == '\\') {
      if (end - p < 2 || (p[1] != '"' && p[1] != '\\')) return nullptr;
      escaped = true;
      p += 2;
      continue;
    }
    if (c < 0x20) return nullptr;
    const std::size_t length =
        utf8_sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
    if (length == 0) return nullptr;
    p += length;
  }
}

// Past the colon after a member's key at `p`: a string without escapes, whose bytes are its value.
inline const char* key_end(const char* p, const char* end, std::string_view& key) {
  if (p == end || *p != '"') return nullptr;
  bool escaped = false;
  const char* const after = string_end(p + 1, end, escaped);
  if (after == nullptr || escaped || after == end || *after != ':') return nullptr;
  key = std::string_view(p + 1, static_cast<std::size_t>(after - p - 2));
  return after + 1;
}

// Past an integer of at most 18 digits at `p` (a digit or the minus sign), or nullptr for any
// other number: the printer writes those otherwise, or they may not fit.
inline const char* integer_end(const char* p, const char* end) {
  const bool negative = *p == '-';
  const char* const digits = negative ? p + 1 : p;
  const char* const after = skip_digits(digits, end);
  const auto count = after - digits;
  if (count == 0 || count > 18) return nullptr;
  if (*digits == '0' && (count > 1 || negative)) return nullptr;  // 01, -0
  if (after != end && (*after == '.' || *after == 'e' || *after == 'E')) return nullptr;
  return after;
}

inline const char* word_end(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word)
    return nullptr;
  return p + word.size();
}

// Byte order, as the parsed document keeps its keys; most keys differ in their first byte.
inline bool key_before(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a.front() != b.front()) {
    return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
  }
  return a < b;
}

// Reads payloads printed in the stored form without building anything: compact, every object's
// keys in ascending byte order, strings of well-formed UTF-8 with no escapes but \" and \\, and
// integers of at most 18 digits. Printing such a document again gives back its very text, so its
// `kind` and `download` can be sliced out. Answers nothing for any other text; the caller then
// parses it, which keeps every answer (and every error message) the parser's.
//
// Every file of a producer's answer passes through here, archive listings and all, so the text is
// walked with a pointer held in a local, which the compiler keeps in a register (one in the object
// would be reloaded after every byte read, as a byte may alias it), and plain string bytes and
// digits are skipped eight at a time.
class StoredFormScanner {
 public:
  explicit StoredFormScanner(std::string_view text) : begin_(text.data()), end_(text.data() + text.size()) {}

  // The fields, `kind` and `download` as views into the text.
  struct Scanned {
    DetailPayload fields;
    std::optional<std::string_view> kind;
    std::optional<std::string_view> download;
  };

  std::optional<Scanned> read() {
    const char* p = begin_;
    const char* const end = end_;
    Scanned out;
    if (p == end || *p != '{') return std::nullopt;
    ++p;
    if (p != end && *p == '}') {
      if (p + 1 != end) return std::nullopt;
      return out;
    }
    std::string_view previous_key;
    for (bool first = true;; first = false) {
      std::string_view key;
      p = key_end(p, end, key);
      if (p == nullptr || (!first && !key_before(previous_key, key))) return std::nullopt;
      previous_key = key;
      const char* const value_begin = p;
      Scalar scalar = Scalar::other;
      p = value(p, scalar);
      if (p == nullptr) return std::nullopt;
      const std::string_view value_text(value_begin, static_cast<std::size_t>(p - value_begin));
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
      if (p == end) return std::nullopt;
      const char c = *p++;
      if (c == ',') continue;
      if (c == '}' && p == end) return out;
      return std::nullopt;
    }
  }

 private:
  enum class Scalar { string, integer, other };

  // Containers open at once that are tracked without allocating; stored documents stay far
  // shallower, deeper ones spill into a list.
  static constexpr std::size_t kInlineLevels = 64;

  // Plain data, so the inline levels cost nothing until written.
  struct Level {
    char close;
    const char* key;  // of an object: its latest key
    std::size_t key_size;

    std::string_view last_key() const { return {key, key_size}; }
    void set_key(std::string_view text) {
      key = text.data();
      key_size = text.size();
    }
  };

  Level& push_level(std::size_t depth, char close) {
    if (depth < kInlineLevels) {
      inline_levels_[depth].close = close;
      return inline_levels_[depth];
    }
    deeper_levels_.resize(depth - kInlineLevels);
    return deeper_levels_.emplace_back(Level{close, nullptr, 0});
  }
  Level& level_at(std::size_t depth) {
    return depth < kInlineLevels ? inline_levels_[depth] : deeper_levels_[depth - kInlineLevels];
  }

  // Past one value of any depth starting at `p`, checked without recursion, or nullptr. `kind`
  // tells a string or an integer from everything else.
  const char* value(const char* p, Scalar& kind) {
    const char* const end = end_;
    std::size_t depth = 0;
    Level* top = nullptr;  // the innermost open container
    for (;;) {
      if (p == end) return nullptr;
      kind = Scalar::other;
      // Tested in the order of how often each kind of value comes in stored documents.
      const char c = *p;
      if (c == '"') {
        bool escaped = false;
        p = string_end(p + 1, end, escaped);
        kind = Scalar::string;
      } else if (static_cast<unsigned char>(c - '0') < 10 || c == '-') {
        p = integer_end(p, end);
        kind = Scalar::integer;
      } else if (c == '{' || c == '[') {
        const char close = c == '{' ? '}' : ']';
        ++p;
        if (p == end || *p != close) {
          top = &push_level(depth++, close);
          if (close == '}') {
            std::string_view key;
            p = key_end(p, end, key);
            if (p == nullptr) return nullptr;
            top->set_key(key);
          }
          continue;
        }
        ++p;
      } else if (c == 't') {
        p = word_end(p, end, "true");
      } else if (c == 'f') {
        p = word_end(p, end, "false");
      } else if (c == 'n') {
        p = word_end(p, end, "null");
      } else {
        return nullptr;
      }
      if (p == nullptr) return nullptr;
      // After a value: close what ends here, then find the next value's start.
      for (;;) {
        if (depth == 0) return p;
        if (p == end) return nullptr;
        const char next = *p++;
        if (next == ',') {
          if (top->close == '}') {
            std::string_view key;
            p = key_end(p, end, key);
            if (p == nullptr || !key_before(top->last_key(), key)) return nullptr;
            top->set_key(key);
          }
          break;
        }
        if (next != top->close) return nullptr;
        --depth;
        kind = Scalar::other;
        if (depth != 0) top = &level_at(depth - 1);
      }
    }
  }

  static std::int64_t integer_of(std::string_view digits) {
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
  }

  // A string's value from its body, whose only escapes are \" and \\.
  static std::string unescaped(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t from = 0;;) {
      const std::size_t escape = body.find('\\', from);
      out.append(body.substr(from, escape - from));
      if (escape == std::string_view::npos) return out;
      out += body[escape + 1];
      from = escape + 2;
    }
  }

  const char* begin_;
  const char* end_;
  // The containers open inside the value being read, and those past the first kInlineLevels; the
  // inline ones are written before they are read.
  std::array<Level, kInlineLevels> inline_levels_;
  std::vector<Level> deeper_levels_;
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
