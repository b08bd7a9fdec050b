#pragma once

// The account's sign-in pair: settings keeps it in the keyring, the runs sign in with it.

#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"

namespace qb {

struct StoredCredentials {
  std::string email;
  std::string password;
};

template <>
struct Contract<StoredCredentials> {
  using S = StoredCredentials;
  static constexpr std::string_view name = "StoredCredentials";
  static constexpr std::string_view doc = "The account's e-mail address and password.";
  static constexpr auto members =
      std::tuple{contract::member("email", &S::email), contract::member("password", &S::password)};
};

}  // namespace qb
