#include "core/contract.hpp"

#include <gtest/gtest.h>

#include "core/stored_credentials.hpp"
#include "testing/json_values.hpp"

namespace qb {
namespace {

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
  auto credentials = read_value<StoredCredentials>(json_of(R"({"email":"","password":""})"));
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->email, "");
}

}  // namespace
}  // namespace qb
