#include "core/contract.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/command_types.hpp"

namespace qb {
namespace {

// Only whether a reader succeeded, and its message when it did not.
template <auto Read>
Result<bool> succeeded(const Json& value) {
  auto read = Read(value);
  if (!read) return fail(read.error());
  return true;
}

Json parse(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

TEST(FilterRequestReader, ReadsTheObjectFormWithOptionalFieldsAbsentNullOrGiven) {
  struct Case {
    const char* json;
    std::optional<std::string> sort;
    std::optional<bool> show_hidden;
  };
  const Case cases[] = {
      {R"({"search":"","tags":[]})", std::nullopt, std::nullopt},
      // null must read like an absent key, not as a type error
      {R"({"search":"","tags":[],"sort":null,"showHidden":null})", std::nullopt, std::nullopt},
      // unknown keys are skipped without looking at their value
      {R"({"search":"","tags":[],"page":3,"zzz":{"deep":[1]}})", std::nullopt, std::nullopt},
      {R"({"search":" dragon ","tags":["a"],"sort":"name","showHidden":true})", "name", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_value<FilterRequest>(parse(c.json));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->sort, c.sort);
    EXPECT_EQ(read->show_hidden, c.show_hidden);
  }
  auto read = read_value<FilterRequest>(parse(R"({"search":" dragon ","tags":["b","a"]})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->search, " dragon ");  // nothing is trimmed
  EXPECT_EQ(read->tags, (std::vector<std::string>{"b", "a"}));
}

TEST(FilterRequestReader, ReportsTheSmallestFailingKeyThenTheFirstMissingField) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"tags":[]})", "missing field `search`"},
      // a wrong value is reported before a missing field
      {R"({"search":5})", "invalid type: integer `5`, expected a string"},
      // with two wrong values the smaller key wins, whatever the written order
      {R"({"tags":7,"search":5})", "invalid type: integer `5`, expected a string"},
      {R"({"search":"","tags":["x",5]})", "invalid type: integer `5`, expected a string"},
      {R"({"search":"","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"search":"","tags":[],"showHidden":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"search":"","tags":[],"sort":false})", "invalid type: boolean `false`, expected a string"},
      {"null", "invalid type: null, expected struct FilterRequest"},
      {R"("x")", "invalid type: string \"x\", expected struct FilterRequest"},
      {"[\"\",[]]", "invalid length 2, expected struct FilterRequest with 4 elements"},
      {"[\"\",[],null,null,1]", "invalid length 5, expected fewer elements in array"},
      {"[5,[],null,null]", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_value<FilterRequest>(parse(c.json));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(FilterRequestReader, ReadsTheArrayForm) {
  auto read = read_value<FilterRequest>(parse(R"(["s",["t"],null,true])"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->search, "s");
  EXPECT_EQ(read->sort, std::nullopt);
  EXPECT_EQ(read->show_hidden, true);
}

TEST(EnumerationReaders, AcceptAStringOrASingleKeyObjectWithNull) {
  struct Case {
    const char* json;
    std::optional<SyncFilter> value;
    const char* message;
  };
  const Case cases[] = {
      {R"("synced")", SyncFilter::synced, ""},
      {R"({"unsynced":null})", SyncFilter::unsynced, ""},
      // case matters
      {R"("Synced")", std::nullopt, "unknown variant `Synced`, expected one of `all`, `synced`, `unsynced`"},
      {R"({"synced":true})", std::nullopt, "invalid type: boolean `true`, expected unit"},
      {R"({"all":null,"synced":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {"{}", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"Synced":null})", std::nullopt,
       "unknown variant `Synced`, expected one of `all`, `synced`, `unsynced`"},
      {"1", std::nullopt, "invalid type: integer `1`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_value<SyncFilter>(parse(c.json));
    if (c.value) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.value);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.message);
    }
  }
}

TEST(StructReaders, NameTheirStructureInKindAndLengthMessages) {
  struct Case {
    Result<bool> (*read)(const Json&);
    const char* name;
    int fields;
  };
  const Case cases[] = {
      {&succeeded<&read_value<StoredCredentials>>, "StoredCredentials", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wrong_kind = c.read(Json(true));
    ASSERT_FALSE(wrong_kind);
    EXPECT_EQ(wrong_kind.error(), std::string("invalid type: boolean `true`, expected struct ") + c.name);
    auto empty = c.read(Json::array());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "invalid length 0, expected struct " + std::string(c.name) + " with " +
                                 std::to_string(c.fields) + " elements");
  }
  auto credentials = read_value<StoredCredentials>(parse(R"({"email":"","password":""})"));
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->email, "");
}

}  // namespace
}  // namespace qb
