/*
 * Drives the splitter with accepted and refused texts from one table, and sends each accepted one
 * through the joiner as well. A case without tokens is a text that must be refused.
 */
#include "catalog/store/json_string_array.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qb::catalog {
namespace {

TEST(StringArrayTokens, SplitsOnlyTheCompactFormAndJoinsItBack) {
  using Tokens = std::vector<std::string_view>;
  struct Case {
    const char* why;
    // Owned by the case, so the token views taken from it in the loop stay valid.
    std::string text;
    std::optional<Tokens> tokens;
  };
  const Case cases[] = {
      {"as SQLite writes it", R"(["a","b c"])", Tokens{R"("a")", R"("b c")"}},
      {"empty list", "[]", Tokens{}},
      // an escaped quote or backslash must not end the element early
      {"escapes are kept as written", R"(["a\"b","c\\"])", Tokens{R"("a\"b")", R"("c\\")"}},
      {"spacing is not the compact form", R"([ "a"])", std::nullopt},
      {"a number", R"(["a",1])", std::nullopt},
      {"missing comma", R"(["a""b"])", std::nullopt},
      {"trailing comma", R"(["a",])", std::nullopt},
      {"text after the list", R"(["a"]])", std::nullopt},
      {"unterminated string", R"(["a\"])", std::nullopt},
      {"not a list", R"("a")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto tokens = string_array_tokens(c.text);
    // Compares the views by content, and none equals only none, so an empty list and a refusal
    // stay distinct.
    EXPECT_EQ(tokens, c.tokens);
    if (tokens) {
      // The round trip must give back the text byte for byte, escapes included.
      EXPECT_EQ(join_string_array_tokens(*tokens), c.text);
    }
  }
}

}  // namespace
}  // namespace qb::catalog
