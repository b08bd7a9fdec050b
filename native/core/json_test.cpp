#include "core/json.hpp"

#include <gtest/gtest.h>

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

TEST(ParseJson, BracketsInsideStringsDoNotCountAsDepth) {
  auto parsed = parse_json("{\"a\":\"" + std::string(1000, '[') + "\"}");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
}

TEST(ToCompact, ReplacesInvalidUtf8InsteadOfThrowing) {
  Json value = std::string("a\xff");
  EXPECT_EQ(to_compact(value), "\"a\xEF\xBF\xBD\"");
}

TEST(ToCanonical, SortsKeysAtEveryLevel) {
  OrderedJson doc = OrderedJson::parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"c":null}})");
  EXPECT_EQ(to_canonical(doc), R"({"a":{"c":null,"z":[{"x":2,"y":1}]},"b":1})");
}

}  // namespace
}  // namespace qb
