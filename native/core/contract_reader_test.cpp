/*
 * Checks that a structure reader built from a `Contract` reports shape errors under the expected
 * name and reads a well-formed object.
 */
#include "core/contract.hpp"

#include <gtest/gtest.h>

#include "core/stored_credentials.hpp"
#include "testing/json_values.hpp"

namespace qb {
namespace {

using testing::expect_struct_shape_errors;
using testing::json_of;
using testing::succeeded;

TEST(StructReaders, NameTheirStructureInKindAndLengthMessages) {
  struct Case {
    Result<bool> (*read)(const Json&);
    const char* name;
    int fields;
  };
  const Case cases[] = {
      {&succeeded<&read_value<StoredCredentials>>, "StoredCredentials", 2},
  };
  for (const auto& c : cases) expect_struct_shape_errors(c.read, c.name, c.fields);
  // Both keys are present, so their empty texts count as values rather than as missing.
  auto credentials = read_value<StoredCredentials>(json_of(R"({"email":"","password":""})"));
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->email, "");
}

}  // namespace
}  // namespace qb
