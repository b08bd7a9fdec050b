/*
 * Pins down, byte for byte, what the JSON writers append to a string. Tables run append_string and
 * append_number on single values, and the string results are parsed back as well. The document
 * tests then hold append_document to the text of to_compact, to key order, to deep nesting and to
 * output that already holds text.
 */
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qb::json_text {
namespace {

TEST(AppendString, EscapesWhatJsonRequiresAndReplacesInvalidUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The NUL case passes its length, since a conversion from const char* would stop at the first
  // zero byte. EF BF BD is U+FFFD in UTF-8, so counting those triples gives the number of
  // replacements: C3 28 yields one and keeps the 28 as "(".
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},    // DEL needs no escape
      {"é€😀", "\"é€😀\""},                                            // valid sequences stay as they are
      {"/s/\xff\xfe", "\"/s/\xEF\xBF\xBD\xEF\xBF\xBD\""},            // stray bytes
      {"\xC3\x28", "\"\xEF\xBF\xBD(\""},                             // lead byte without continuation
      {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong NUL
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      // One U+FFFD for the longest start of a well-formed sequence, as Unicode recommends.
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},                              // truncated at the end
      {"\xE2\x82x", "\"\xEF\xBF\xBDx\""},                            // truncated before a character
      {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},                          // three of a four-byte sequence
      {"\xF0\x9F\x98\xE2\x82\xAC", "\"\xEF\xBF\xBD€\""},             // cut short by a whole character
      {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong: no start after E0
      {"\xF0\x80\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out;
    append_string(out, c.text);
    EXPECT_EQ(out, c.json);
    // The expected text is written by hand, so parsing it catches a mistake the table and the
    // writer share.
    EXPECT_TRUE(parse_json(out)) << "not valid JSON";
  }
}

TEST(AppendNumber, KeepsAFractionPartAndNeverWritesNonFiniteValues) {
  struct Case {
    double value;
    const char* json;
  };
  // Whole values keep ".0" so that they read back as floating point, not as integers. The form
  // changes between 1e14, written out, and 1e15, and between 0.0001 and 1.5e-5. JSON has no
  // spelling for infinity or NaN, hence null.
  const Case cases[] = {{0.0, "0.0"},
                        {-0.0, "-0.0"},
                        {100.0, "100.0"},
                        {42.5, "42.5"},
                        {1e7, "10000000.0"},
                        {-1e7, "-10000000.0"},
                        {123456789012345.0, "123456789012345.0"},
                        {1e14, "100000000000000.0"},
                        {1e15, "1e+15"},
                        {1.5e16, "1.5e+16"},
                        {0.0001, "0.0001"},
                        {0.000123, "0.000123"},
                        {1.5e-5, "1.5e-05"},
                        {0.1, "0.1"},
                        {1e300, "1e+300"},
                        {5e-324, "5e-324"},
                        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                        {std::numeric_limits<double>::infinity(), "null"},
                        {std::numeric_limits<double>::quiet_NaN(), "null"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out;
    append_number(out, c.value);
    EXPECT_EQ(out, c.json);
  }
}

// The answers and the stored documents are printed by two printers; one document is one text.
TEST(AppendDocument, WritesWhatTheCompactPrinterWrites) {
  Json numbers = Json::array();
  for (double v : {1e7, 1e15, 1e-5, 0.5, -2.25, 1e22, 3.0e-7, 123456.789}) numbers.push_back(v);
  const Json document = {
      {"n", numbers}, {"s", std::string("ok \xE2\x82 cut \xF0\x9F\x98 \xC0\xAF \xff é")}, {"k\xE2\x82", 1}};
  std::string out;
  append_document(out, document);
  EXPECT_EQ(out, to_compact(document));
  // Equality alone would still hold if both printers changed together, so these two checks fix the
  // text itself. The key starting with "k" sorts before "n" and "s", so the text up to the first
  // comma is its whole member.
  EXPECT_EQ(out.substr(0, out.find(',')), "{\"k\xEF\xBF\xBD\":1");
  EXPECT_NE(out.find("10000000.0,1e+15,1e-05"), std::string::npos) << out;
}

TEST(AppendDocument, RePrintsCompactlyWithKeysInByteOrder) {
  // 18446744073709551615 is the largest unsigned 64-bit value; a detour through double or a signed
  // integer would change it. "B" comes before "c" because 0x42 is below 0x63.
  auto document = parse_json(R"({"b":[1,2.5,true,null,"x\n"],"a":{"d":18446744073709551615,"c":-1,"B":{}}})");
  ASSERT_TRUE(document);
  std::string out;
  append_document(out, *document);
  EXPECT_EQ(out, R"({"a":{"B":{},"c":-1,"d":18446744073709551615},"b":[1,2.5,true,null,"x\n"]})");
}

// Documents read from the catalog may nest deeper than the thread's stack would hold one call per
// level.
TEST(AppendDocument, PrintsDocumentsOfAnyDepth) {
  constexpr std::size_t kDepth = 200000;
  Json deep = Json::array({1});
  // Each round wraps the value in an object and an array, so the first gives [{"k":[1]},2]. The
  // trailing 2 makes the printer resume an outer array after closing its child. Moving avoids
  // copying everything nested so far on each round.
  for (std::size_t level = 1; level < kDepth; ++level) {
    Json outer = Json::object();
    outer["k"] = std::move(deep);
    deep = Json::array({std::move(outer), 2});
  }
  std::string out;
  append_document(out, deep);
  std::string expected;
  for (std::size_t level = 1; level < kDepth; ++level) expected += R"([{"k":)";
  expected += "[1]";
  for (std::size_t level = 1; level < kDepth; ++level) expected += "},2]";
  EXPECT_EQ(out, expected);
}

TEST(AppendDocument, EmptyContainersAndScalarsAtTheTop) {
  struct Case {
    Json document;
    const char* json;
  };
  const Case cases[] = {
      {Json::array(), "[]"},
      {Json::object(), "{}"},
      {Json(), "null"},
      {Json(-3), "-3"},
      {Json("a\"b"), R"("a\"b")"},
      {Json::array({Json::array(), Json::object()}), "[[],{}]"},
      {Json::parse(R"({"a":{},"b":[[]]})"), R"({"a":{},"b":[[]]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Starting from "x" shows that the printer appends and leaves earlier text alone.
    std::string out = "x";
    append_document(out, c.document);
    EXPECT_EQ(out, std::string("x") + c.json);
  }
}

}  // namespace
}  // namespace qb::json_text
