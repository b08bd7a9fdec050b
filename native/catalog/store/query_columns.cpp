/*
 * Reads columns by first asking for their SQLite storage type, since the sqlite3_column calls
 * would otherwise convert a mismatch without a word. A refused type becomes an error text from
 * `wrong_type`. The `read_column` overloads, chosen by the type of the target, either pass through
 * the Result readers by way of `take` or write straight into the target. Stored lists end in
 * `string_array_or_empty`, which splits plain arrays into tokens and leaves the others to a full
 * JSON parse. There a wrong column type is still an error, while malformed JSON is just an empty
 * list.
 */
#include "catalog/store/query_columns.hpp"

#include <algorithm>
#include <utility>

#include "catalog/store/json_string_array.hpp"
#include "core/contract.hpp"
#include "core/json.hpp"
#include "core/plain_string_array.hpp"

namespace qb::catalog {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    // SQLITE_NULL lands here, the one storage class the cases leave over.
    default:
      return "null";
  }
}

// A text in column 2, named hidden, where an integer is due gives "column 2 (hidden) holds text,
// expected integer".
std::string wrong_type(const Statement& statement, int column, int found, std::string_view expected) {
  // SQLite returns a null name when it runs out of memory; the message then has the number alone.
  const char* name = sqlite3_column_name(statement.handle(), column);
  std::string text = "column " + std::to_string(column);
  if (name != nullptr) text += std::string(" (") + name + ")";
  text += " holds ";
  text += type_name(found);
  text += ", expected ";
  text += expected;
  return text;
}

}  // namespace

Result<std::int64_t> integer_column(const Statement& statement, int column) {
  // The type comes before the value here and in the readers below: once SQLite has converted a
  // value, the type it reports is undefined.
  const int type = statement.column_type(column);
  if (type != SQLITE_INTEGER) return fail(wrong_type(statement, column, type, "integer"));
  return statement.column_int64(column);
}

Result<std::string> text_column(const Statement& statement, int column) {
  const int type = statement.column_type(column);
  if (type != SQLITE_TEXT) return fail(wrong_type(statement, column, type, "text"));
  return statement.column_text(column).value_or(std::string());
}

Result<std::string_view> text_column_view(const Statement& statement, int column) {
  const int type = statement.column_type(column);
  if (type != SQLITE_TEXT) return fail(wrong_type(statement, column, type, "text"));
  return statement.column_text_view(column);
}

Result<std::optional<std::string>> optional_text_column(const Statement& statement, int column) {
  const int type = statement.column_type(column);
  // A success that holds none, which keeps NULL apart from a failed read.
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return fail(wrong_type(statement, column, type, "text or null"));
  return statement.column_text(column);
}

Result<std::optional<std::int64_t>> optional_integer_column(const Statement& statement, int column) {
  const int type = statement.column_type(column);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return fail(wrong_type(statement, column, type, "integer or null"));
  return std::optional(statement.column_int64(column));
}

namespace {

// Stores a column reader's value, or passes its failure on.
template <class T, class Value>
Status take(Result<T> read, Value& value) {
  // On failure the target keeps what it had.
  if (!read) return fail(std::move(read.error()));
  value = std::move(*read);
  return {};
}

}  // namespace

Status read_column(const Statement& statement, int column, std::int64_t& value) {
  return take(integer_column(statement, column), value);
}

Status read_column(const Statement& statement, int column, bool& value) {
  auto flag = integer_column(statement, column);
  if (!flag) return fail(std::move(flag.error()));
  value = *flag != 0;
  return {};
}

Status read_column(const Statement& statement, int column, double& value) {
  const int type = statement.column_type(column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return fail(wrong_type(statement, column, type, "number"));
  // An integer is converted here: exact up to 2^53 in magnitude, possibly rounded beyond.
  value = sqlite3_column_double(statement.handle(), column);
  return {};
}

// Texts are copied straight from the row into the value, whose buffer is kept when it fits: a
// producer's detail reads several for each of its files.
Status read_column(const Statement& statement, int column, std::string& value) {
  const int type = statement.column_type(column);
  if (type != SQLITE_TEXT) return fail(wrong_type(statement, column, type, "text"));
  value.assign(statement.column_text_view(column));
  return {};
}

Status read_column(const Statement& statement, int column, std::string_view& value) {
  return take(text_column_view(statement, column), value);
}

Status read_column(const Statement& statement, int column, std::optional<std::int64_t>& value) {
  return take(optional_integer_column(statement, column), value);
}

Status read_column(const Statement& statement, int column, std::optional<std::string>& value) {
  const int type = statement.column_type(column);
  if (type == SQLITE_NULL) {
    // Clears what an earlier row may have left in a reused target.
    value.reset();
  } else if (type == SQLITE_TEXT) {
    const std::string_view text = statement.column_text_view(column);
    // Assigning to a string already there can reuse its buffer; emplace would destroy it first.
    if (value) {
      value->assign(text);
    } else {
      value.emplace(text);
    }
  } else {
    return fail(wrong_type(statement, column, type, "text or null"));
  }
  return {};
}

Status read_column(const Statement& statement, int column, std::vector<std::string>& value) {
  // Read in place: the stored lists of a large producer hold thousands of names.
  const int type = statement.column_type(column);
  if (type != SQLITE_NULL && type != SQLITE_TEXT)
    return fail(wrong_type(statement, column, type, "text or null"));
  auto text = text_column_view(statement, column);
  // Only NULL can fail here, as other types were refused above; it becomes an empty text, which
  // reads as an empty list.
  value = string_array_or_empty(text ? *text : std::string_view());
  return {};
}

Status read_column(const Statement& statement, int column, TextListJson& value) {
  const int type = statement.column_type(column);
  if (type != SQLITE_NULL && type != SQLITE_TEXT)
    return fail(wrong_type(statement, column, type, "text or null"));
  auto text = text_column_view(statement, column);
  value = string_array_text_or_empty(text ? *text : std::string_view());
  return {};
}

namespace {

// Collects the strings of a flat array while parsing, without building a document: the stored
// lists of a large producer hold thousands of names.
class StringArrayCollector {
 public:
  explicit StringArrayCollector(std::vector<std::string>& out) : out_(out) {}

  // A handler's result tells the parser whether to go on: false stops it and makes sax_parse
  // return false.
  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(Json::number_integer_t) { return false; }
  bool number_unsigned(Json::number_unsigned_t) { return false; }
  bool number_float(Json::number_float_t, const std::string&) { return false; }
  bool string(std::string& value) {
    // Refuses a bare top-level string, which arrives before any array has opened.
    if (!opened_) return false;
    out_.push_back(std::move(value));
    return true;
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return false; }
  bool key(std::string&) { return false; }
  bool end_object() { return false; }
  // The first bracket finds the flag unset and passes; a second finds it set and stops the parse,
  // so ["a",["b"]] fails at the inner array.
  bool start_array(std::size_t) { return !std::exchange(opened_, true); }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  std::vector<std::string>& out_;
  bool opened_ = false;
};

// An element as SQLite's json_group_array writes a plain ASCII string: the string is the bytes
// between the quotes. Anything else (an escape, a control or non-ASCII byte) the full reader
// decides.
bool is_plain_token(std::string_view token) {
  // The token includes both quotes, so it must be at least two characters long. An empty string
  // leaves nothing between them and counts as plain.
  return std::ranges::all_of(token.substr(1, token.size() - 2), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte != '\\' && byte >= 0x20 && byte < 0x80;
  });
}

}  // namespace

TextListJson string_array_text_or_empty(std::string_view json_text) {
  if (json_text::is_plain_string_array(json_text)) return TextListJson{std::string(json_text)};
  // Parsed and written anew, so malformed input comes out as the text of an empty list and never
  // as itself.
  return text_list_json_of(string_array_or_empty(json_text));
}

std::vector<std::string> string_array_or_empty(std::string_view json_text) {
  std::vector<std::string> strings;
  // One token that is not plain sends the whole list to the parser, so the two ways never mix in
  // one result.
  if (auto tokens = string_array_tokens(json_text); tokens && std::ranges::all_of(*tokens, is_plain_token)) {
    strings.reserve(tokens->size());
    // The tokens of ["ab","c"] are 4 and 3 characters long with their quotes, and are cut to ab
    // and c.
    for (std::string_view token : *tokens) strings.emplace_back(token.substr(1, token.size() - 2));
    return strings;
  }
  StringArrayCollector collector(strings);
  // Anything but one flat array of strings (a nested array, another value, trailing text)
  // stops the parse early and gives the empty list.
  try {
    // Strings collected before a failure are dropped: ["a",1] gives an empty list, not one holding
    // a.
    if (!Json::sax_parse(json_text.begin(), json_text.end(), &collector)) return {};
  } catch (const Json::exception&) {
    return {};
  }
  return strings;
}

}  // namespace qb::catalog
