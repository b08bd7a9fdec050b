#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qb {

// Parsed documents keep object keys in ascending byte order (std::map), which is what argument
// reading and re-printing stored documents rely on.
using Json = nlohmann::json;
// Results whose key order is fixed by the contract are built with insertion order kept.
using OrderedJson = nlohmann::ordered_json;

// A document that travels as its compact text, keys in ascending byte order, exactly as a parsed
// document would be printed: stored documents reach an answer without being built as a tree only
// to be printed again. Whoever makes one vouches for that form. The text lives in `keeper`, which
// many documents read for one answer share (a literal needs none), so an answer of many documents
// holds few allocations.
struct RawJson {
  std::string_view text = "null";
  std::shared_ptr<const void> keeper;
  friend bool operator==(const RawJson& a, const RawJson& b) { return a.text == b.text; }
};

// A list of texts that travels as its compact JSON array text, exactly as the list itself would
// be written: a stored list reaches an answer without a string built for each of its texts, only
// to be written out again. Whoever makes one vouches for that form.
struct TextListJson {
  std::string text = "[]";
  friend bool operator==(const TextListJson&, const TextListJson&) = default;
};

// Deeper documents are refused before parsing: the parser recurses once per level.
inline constexpr int kMaxJsonDepth = 256;

// Parses untrusted JSON text. Invalid UTF-8, excessive nesting and trailing garbage are errors.
Result<Json> parse_json(std::string_view text);

// JSON text never holds a NUL byte (inside strings it must be escaped), but the parser takes one
// as the end of the input and would ignore whatever follows it: fails naming its offset.
Status refuse_nul_byte(std::string_view text);

// `parse_json`, also handing `on_top_level_key` each key of the top-level object as it is read,
// a key written twice included (the document keeps its last value).
Result<Json> parse_json(std::string_view text,
                        const std::function<void(const std::string&)>& on_top_level_key);

// The keys from a document's top-level object down to one key inside it (arrays on the way are
// passed over).
using KeyPath = std::vector<std::string>;

// `parse_json`, also setting `first_repeated` to the path of the first key written twice in one
// object, at any depth (the document keeps its last value), or to none.
Result<Json> parse_json(std::string_view text, std::optional<KeyPath>& first_repeated);

// Compact text; invalid UTF-8 inside strings is replaced instead of throwing.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);

// Compact text of a document with every object's keys in ascending byte order, whatever order
// the value holds them in.
std::string to_canonical(const OrderedJson& value);

// A JSON string literal for `text` (quotes included), invalid UTF-8 replaced.
std::string quote(std::string_view text);

}  // namespace qb
