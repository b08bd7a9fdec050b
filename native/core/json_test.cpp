/*
 * Pins down the JSON parser's refusals, its report of repeated keys and the exact text of the
 * compact and canonical printers. Most tests walk a table of cases, with a trace naming the row
 * that failed. The printer test takes the JSON library's own `dump` as the expected answer, so it
 * holds the hand-written printer to the library byte for byte.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qb {
namespace {

TEST(ParseJson, RefusesWhatTheParserCannotTakeSafely) {
  struct Case {
    const char* why;
    std::string text;
  };
  const Case cases[] = {
      // deep nesting would otherwise recurse until the stack is gone
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
      // invalid UTF-8 must be a parse error, not an exception escaping later
      {"invalid utf-8", "\"\xff\xfe\""},
      {"trailing garbage", "{} x"},
      // the parser ends its input at a NUL byte, which would hide what follows
      {"a NUL byte after the value", std::string("{}\0{\"a\":", 7)},
      {"a NUL byte inside a string", std::string("\"a\0b\"", 5)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(parse_json(c.text).has_value());
  }
}

// 1000 brackets are well past `kMaxJsonDepth` (256), so this text would be refused if the depth
// scan counted what lies inside a string literal.
TEST(ParseJson, BracketsInsideStringsDoNotCountAsDepth) {
  auto parsed = parse_json("{\"a\":\"" + std::string(1000, '[') + "\"}");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
}

// In the third row both the inner "d" and the outer "a" are repeated. The inner one is read first,
// so its path is the one kept and the later "a" does not replace it.
TEST(ParseJson, FindsTheFirstKeyGivenTwiceInOneObject) {
  struct Case {
    const char* text;
    std::optional<KeyPath> repeated;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", std::nullopt},
      {R"({"a":1,"a":1})", KeyPath{"a"}},
      {R"({"a":{"b":1,"c":{"d":1,"d":2}},"a":0})", KeyPath{"a", "c", "d"}},
      {R"({"a":[{"b":1},{"b":2,"b":3}]})", KeyPath{"a", "b"}},
      {R"([{"x":1},{"x":1}])", std::nullopt},
      {R"([{"x":1,"x":2}])", KeyPath{"x"}},
      {R"({"a":{"k":1},"b":{"k":1}})", std::nullopt},
      {R"({"\u0061":1,"a":2})", KeyPath{"a"}},  // one key in two spellings
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts out filled, so the rows that expect none also prove that the call clears what an
    // earlier one left behind.
    std::optional<KeyPath> repeated{KeyPath{"stale"}};
    auto parsed = parse_json(c.text, repeated);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(repeated, c.repeated);
    // The callback that tracks keys must not alter the result: it keeps every value, so a repeated
    // key ends up with its last one, as in the plain parse.
    EXPECT_EQ(*parsed, *parse_json(c.text)) << "the document is the one the plain parse gives";
  }
}

TEST(ToCompact, ReplacesInvalidUtf8InsteadOfThrowing) {
  Json value = std::string("a\xff");
  EXPECT_EQ(to_compact(value), "\"a\xEF\xBF\xBD\"");
}

// Stored documents are compared byte for byte with what earlier builds stored: the compact text
// must stay exactly the JSON library's own printing, whatever the values hold.
TEST(ToCompact, PrintsExactlyWhatTheJsonLibraryPrints) {
  const Json nested = Json::parse(
      R"({"kind":{"type":"archive","contents":{"files":[{"path":"a/b.stl","size":12},[]]}},"empty":{},)"
      R"("download":{"scheme":"file_id","id":1234567890123}})");
  struct Case {
    const char* why;
    Json value;
  };
  const Case cases[] = {
      {"plain strings and integers in nested objects and arrays", nested},
      {"escapes", "quote \" backslash \\ slash / newline \n tab \t bell \x07 del \x7f"},
      {"every control character", std::string("\x01\x02\x08\x0b\x0c\x0d\x1f", 7)},
      {"UTF-8", "Ünïcödé 日本語 🐉"},
      {"invalid UTF-8", std::string("a\xff b\xe2\x82 c\xe2\x82x d\xc3")},
      {"a key that needs escaping", Json{{"k\"e\ny\xff", 1}, {"日本", "v"}}},
      {"integer limits",
       Json::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                    std::numeric_limits<std::uint64_t>::max(), 0, -5})},
      {"numbers with a fraction",
       Json::array({12.0, 0.1, -0.0, 1e15, 1e16, 1.5e-7, 1e300, std::numeric_limits<double>::quiet_NaN(),
                    std::numeric_limits<double>::infinity()})},
      {"literals", Json::array({true, false, nullptr})},
      {"empty containers and string", Json::array({Json::object(), Json::array(), ""})},
      {"a lone value", 42},
      {"binary", Json::binary({1, 2, 3})},
      {"a byte that needs a closer look at every place of strings of every length",
       [] {
         Json strings = Json::array();
         for (const std::string special : {"\"", "\\", "\x01", "\x1f", "\x7f", "\x80", "\xc3\xa9"}) {
           // The printer scans plain text a word at a time, so a special byte is tried at every
           // offset of every length up to 70, covering whole words as well as leftover tails. That
           // makes 2485 strings for each special. The two-byte one replaces a single "a", so its
           // strings are one byte longer.
           for (std::size_t length = 1; length <= 70; ++length) {
             for (std::size_t at = 0; at < length; ++at) {
               std::string text(length, 'a');
               text.replace(at, 1, special);
               strings.push_back(text);
             }
           }
         }
         return strings;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The arguments must match those of the printer's own fallback: no indent, no ASCII escaping,
    // and invalid UTF-8 replaced, since the default handler would throw on the invalid rows.
    EXPECT_EQ(to_compact(c.value), c.value.dump(-1, ' ', false, Json::error_handler_t::replace));
    // Reparsing the printed text runs the ordered overload over the same rows. Values can change
    // on the way: NaN was printed as null and comes back as null, so the expected text is dumped
    // from the reparsed document.
    const OrderedJson ordered =
        OrderedJson::parse(c.value.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(to_compact(ordered), ordered.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
  }
  // An ordered document keeps its own key order.
  const OrderedJson ordered = {{"b", 1}, {"a", {{"d", "x"}, {"c", nullptr}}}};
  EXPECT_EQ(to_compact(ordered), R"({"b":1,"a":{"d":"x","c":null}})");
}

TEST(ToCanonical, SortsKeysAtEveryLevel) {
  // The object inside the array is sorted too: "y" before "x" in the input comes out as "x" before
  // "y".
  OrderedJson doc = OrderedJson::parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"c":null}})");
  EXPECT_EQ(to_canonical(doc), R"({"a":{"c":null,"z":[{"x":2,"y":1}]},"b":1})");
}

}  // namespace
}  // namespace qb
