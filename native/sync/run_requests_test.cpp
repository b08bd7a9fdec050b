/*
 * Checks how the JSON requests of the commands are read into their structures, and the exact texts
 * given for bad input. Integer limits and the optional object ids are tried on ExecuteSyncRequest,
 * whose fields cover both. A table then puts the three request types through the shared shape
 * checks.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "sync/refresh_run.hpp"
#include "sync/sync_run.hpp"
#include "sync/validate_credentials.hpp"
#include "testing/json_values.hpp"

namespace qb::sync {
namespace {

using qb::testing::expect_struct_shape_errors;
using qb::testing::json_of;
using qb::testing::succeeded;

// Puts each spelling in the place of `concurrency` inside an otherwise valid request, so a refusal
// can only come from that field.
TEST(ExecuteSyncRequestReader, IntegersAreSigned64BitWrittenWithoutFractionOrExponent) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    // Raw JSON text rather than a number, so that spellings such as 4.0 and 1e2 reach the parser
    // as written.
    const char* concurrency;
    std::optional<std::int64_t> value;  // nullopt: refused
    const char* message;
  };
  // The limits are tried on both sides: 9223372036854775807 is read, and one more is refused;
  // -9223372036854775808 is read, and one less is refused.
  const Case cases[] = {
      {"-3", -3, ""},  // negative values are the command's business, not the reader's
      {"0", 0, ""},
      {"9223372036854775807", kMax, ""},
      {"-9223372036854775808", kMin, ""},
      // the parser keeps these as floating point or unsigned: each must still be refused
      {"4.0", std::nullopt, "invalid type: floating point `4.0`, expected i64"},
      {"1e2", std::nullopt, "invalid type: floating point `100.0`, expected i64"},
      {"9223372036854775808", std::nullopt, "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551616", std::nullopt, ""},
      {"-9223372036854775809", std::nullopt, ""},
      {"\"4\"", std::nullopt, "invalid type: string \"4\", expected i64"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.concurrency);
    auto read =
        read_value<ExecuteSyncRequest>(json_of(std::string(R"({"concurrency":)") + c.concurrency +
                                               R"(,"retries":1,"requestTimeoutMs":2,"archiveJitterMs":3})"));
    if (c.value) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->concurrency, *c.value);
    } else {
      ASSERT_FALSE(read);
      // An empty message means that only the refusal is checked, not its wording.
      if (*c.message) {
        EXPECT_EQ(read.error(), c.message);
      }
    }
  }
}

// Absent and null both read as no list, while [] reads as a list with nothing in it. The second
// half checks which error is reported when several fields are wrong.
TEST(ExecuteSyncRequestReader, ObjectIdsAbsentNullOrEmptyAreDistinct) {
  // Left without its closing brace, so each case can add its own ending.
  const std::string base = R"({"concurrency":1,"retries":1,"requestTimeoutMs":2,"archiveJitterMs":3)";
  auto absent = read_value<ExecuteSyncRequest>(json_of(base + "}"));
  auto null = read_value<ExecuteSyncRequest>(json_of(base + R"(,"objectIds":null})"));
  auto empty = read_value<ExecuteSyncRequest>(json_of(base + R"(,"objectIds":[]})"));
  ASSERT_TRUE(absent && null && empty);
  EXPECT_FALSE(absent->object_ids);
  EXPECT_FALSE(null->object_ids);
  ASSERT_TRUE(empty->object_ids);  // an empty list is a given list
  EXPECT_TRUE(empty->object_ids->empty());

  // archiveJitterMs sorts before concurrency, so it is the one reported.
  auto both_wrong = read_value<ExecuteSyncRequest>(
      json_of(R"({"concurrency":"x","retries":1,"requestTimeoutMs":2,"archiveJitterMs":"y"})"));
  ASSERT_FALSE(both_wrong);
  EXPECT_EQ(both_wrong.error(), "invalid type: string \"y\", expected i64");
  // Missing fields are reported in declared order once every present value was read.
  auto missing = read_value<ExecuteSyncRequest>(json_of(R"({"requestTimeoutMs":2})"));
  ASSERT_FALSE(missing);
  // `retries` and `archiveJitterMs` are missing as well; `concurrency` is named because it is
  // declared first.
  EXPECT_EQ(missing.error(), "missing field `concurrency`");
}

TEST(RunRequestReaders, NameTheirStructureInKindAndLengthMessages) {
  struct Case {
    // The readers return different types; `succeeded` gives them one signature, so they fit in one
    // table.
    Result<bool> (*read)(const Json&);
    const char* name;
    // Optional fields count too: the 5 of ExecuteSyncRequest are its four integers and
    // `objectIds`.
    int fields;
  };
  const Case cases[] = {
      {&succeeded<&read_value<ValidateCredentialsRequest>>, "ValidateCredentialsRequest", 3},
      {&succeeded<&read_value<ExecuteSyncRequest>>, "ExecuteSyncRequest", 5},
      {&succeeded<&read_value<ExecuteRefreshRequest>>, "ExecuteRefreshRequest", 3},
  };
  for (const auto& c : cases) expect_struct_shape_errors(c.read, c.name, c.fields);
}

}  // namespace
}  // namespace qb::sync
