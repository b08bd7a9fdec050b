#include "core/json.hpp"

#include <charconv>
#include <cstring>
#include <iterator>
#include <set>

#include "core/json_text.hpp"
#include "core/plain_json_bytes.hpp"

namespace qb {
namespace {

// Counts bracket depth outside string literals so the recursive parser never sees a document
// deep enough to exhaust the stack.
bool within_depth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

Status refuse_nul_byte(std::string_view text) {
  auto nul = text.find('\0');
  if (nul == std::string_view::npos) return {};
  return fail("JSON text holds a NUL byte at offset " + std::to_string(nul));
}

Result<Json> parse_json(std::string_view text) {
  if (auto clean = refuse_nul_byte(text); !clean) return fail(clean.error());
  if (!within_depth(text)) {
    return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json(std::string_view text,
                        const std::function<void(const std::string&)>& on_top_level_key) {
  if (auto clean = refuse_nul_byte(text); !clean) return fail(clean.error());
  if (!within_depth(text)) {
    return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  try {
    // The parser reports a key of the top-level object at depth 1.
    return Json::parse(text.begin(), text.end(), [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::key && depth == 1)
        on_top_level_key(parsed.get_ref<const std::string&>());
      return true;
    });
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json(std::string_view text, std::optional<KeyPath>& first_repeated) {
  first_repeated.reset();
  if (auto clean = refuse_nul_byte(text); !clean) return fail(clean.error());
  if (!within_depth(text)) {
    return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  // One frame per open object or array: an object's keys so far and the key being read.
  struct Frame {
    bool object = false;
    std::set<std::string, std::less<>> keys;
    std::string key;
  };
  std::vector<Frame> open;
  try {
    return Json::parse(text.begin(), text.end(), [&](int, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
          open.push_back({event == Json::parse_event_t::object_start, {}, {}});
          break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
          if (!open.empty()) open.pop_back();
          break;
        case Json::parse_event_t::key: {
          if (open.empty()) break;
          Frame& frame = open.back();
          frame.key = parsed.get_ref<const std::string&>();
          if (!frame.keys.insert(frame.key).second && !first_repeated) {
            KeyPath path;
            for (const auto& f : open) {
              if (f.object) path.push_back(f.key);
            }
            first_repeated = std::move(path);
          }
          break;
        }
        case Json::parse_event_t::value:
          break;
      }
      return true;
    });
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

namespace {

// Nothing in it needs escaping or a look at its UTF-8: the bytes are the literal's contents. It
// runs over every string of every document a refresh writes, hence the word-at-a-time scan.
bool plain_ascii(std::string_view text) {
  const char* const end = text.data() + text.size();
  return json_text::skip_plain_bytes(text.data(), end) == end;
}

template <typename Document>
std::string dumped(const Document& value) {
  return value.dump(-1, ' ', false, Document::error_handler_t::replace);
}

void append_string(std::string& out, const std::string& text) {
  if (plain_ascii(text)) {
    // The quotes and the bytes in one append instead of three.
    const std::size_t at = out.size();
    out.append(text.size() + 2, '"');
    std::memcpy(out.data() + at + 1, text.data(), text.size());
  } else {
    json_text::append_string(out, text);
  }
}

// The library's own printer writes the same text, but decodes every byte of every string and
// writes it through a virtual call per piece; a refresh prints hundreds of megabytes of file
// documents, almost all plain ASCII. Plain strings, integers and the structure are written here;
// strings that need a closer look (escapes, UTF-8) and numbers with a fraction are written by the
// answer printer's own functions, so both print one text for one document.
template <typename Document>
void append_compact(std::string& out, const Document& value) {
  switch (value.type()) {
    case Document::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.template get_ref<const typename Document::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_compact(out, item);
      }
      out += '}';
      return;
    }
    case Document::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.template get_ref<const typename Document::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_compact(out, item);
      }
      out += ']';
      return;
    }
    case Document::value_t::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case Document::value_t::number_integer: {
      char digits[24];
      const auto written = std::to_chars(std::begin(digits), std::end(digits),
                                         value.template get<typename Document::number_integer_t>());
      out.append(std::begin(digits), written.ptr);
      return;
    }
    case Document::value_t::number_unsigned: {
      char digits[24];
      const auto written = std::to_chars(std::begin(digits), std::end(digits),
                                         value.template get<typename Document::number_unsigned_t>());
      out.append(std::begin(digits), written.ptr);
      return;
    }
    case Document::value_t::null:
      out += "null";
      return;
    case Document::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Document::value_t::number_float:
      json_text::append_number(out, value.template get<double>());
      return;
    case Document::value_t::binary:
    case Document::value_t::discarded:
      out += dumped(value);
      return;
  }
  out += dumped(value);
}

}  // namespace

std::string to_compact(const Json& value) {
  std::string text;
  append_compact(text, value);
  return text;
}

std::string to_compact(const OrderedJson& value) {
  std::string text;
  append_compact(text, value);
  return text;
}

std::string to_canonical(const OrderedJson& value) {
  // nlohmann::json stores objects in a std::map, so a round trip through it sorts every level.
  return to_compact(Json(value));
}

std::string quote(std::string_view text) { return to_compact(Json(std::string(text))); }

}  // namespace qb
